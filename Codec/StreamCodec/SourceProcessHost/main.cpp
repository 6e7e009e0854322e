// SourceProcessHost, the child stream process: loads the plug-ins a stream needs and lets
// SourceProcessService serve the stream over Ice on the port of its command line. Any failure
// at start ends the program at once with a non-zero code.
#include <cstdio>

#include "Codec/Ix_StreamProtocolService.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/HostStartup.h"
#include "Utils/LibraryGroups.h"
#include "Utils/Platform.h"
#include "Utils/PluginLoaderEx.h"

namespace {

enum { kExitPluginMissing = -1, kExitBadCommandLine = 2 };

}  // namespace

int main(int argc, char** argv)
{
    os::IgnoreSigpipe();
    PluginLoaderEx loaderEx(L"../../../private/DadiveR3/core", nullptr);

    host::PreloadLibraryGroups(
        {"ACE648", "ice371", "boost168", "ffmpeg42", "libcurl748", "opencv2413", "freetype210", "portaudio19"});
    LoadProgramLibrary("../Slice/slice.dll");

    if (!host::LoadPlugin(loaderEx, L"/private/Codec/FileCodec/MediaFileKit", L"MediaFileKit") ||
        !host::LoadPlugin(loaderEx, L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline") ||
        !host::LoadPlugin(loaderEx, L"/private/Codec/StreamCodec/StreamAdapter/SourceProcessService",
                          L"SourceProcessService"))
        return kExitPluginMissing;

    Ix_Object* obj = nullptr;
    PluginLoaderEx::CreateObject(clsid::kSourceProcessService, Ix_StreamProtocolService::iid(), &obj, nullptr);
    if (!obj)
    {
        std::printf("create service %s fail----\n", clsid::kSourceProcessService);
        std::fflush(stdout);
        return kExitPluginMissing;
    }
    Ix_StreamProtocolService* service = static_cast<Ix_StreamProtocolService*>(obj);
    if (service->start(argc, argv) < 0)
    {
        XReleaseChecked(service);
        return kExitBadCommandLine;
    }
    service->wait();
    service->reserved_idle();
    XReleaseChecked(service);
    return 0;
}
