// BridgeHost: loads the plug-in manager, preloads the libraries, loads the plug-ins the
// browser-facing service needs, then runs BrowserBridge's service object.
#include <cstdio>

#include "Codec/Ix_Service.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/HostStartup.h"
#include "Utils/LibraryGroups.h"
#include "Utils/Platform.h"
#include "Utils/PluginLoaderEx.h"

namespace {
const int kAllocatorArenas = 8;
}

int main(int argc, char** argv)
{
    os::IgnoreSigpipe();
    // Every session brings a handful of threads; a few arenas serve them all (bench/soak).
    os::LimitAllocatorArenas(kAllocatorArenas);
    PluginLoaderEx loaderEx(L"../../../private/DadiveR3/core", nullptr);

    host::PreloadLibraryGroups({"ACE648", "ice371", "boost168", "ffmpeg42", "libcurl748", "opencv2413", "freetype210",
                                "cpprestsdk210", "portaudio19"});
    LoadProgramLibrary("../Slice/slice.dll");

    if (!host::LoadPlugin(loaderEx, L"/private/Codec/FileCodec/MediaFileKit", L"MediaFileKit") ||
        !host::LoadPlugin(loaderEx, L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline") ||
        !host::LoadPlugin(loaderEx, L"/private/Codec/LumenDeck/BrowserBridge", L"BrowserBridge"))
        return host::FailAfterWait();

    LoadVendorDecodeLibraries("\\videoIpc\\HikVision", "decode_hik");
    LoadVendorNetLibraries("\\videoIpc\\HikVision", "net_hik");
    if (!host::LoadPlugin(loaderEx, L"/private/Codec/StreamCodec/StreamAdapter/HikvisionSource", L"HikvisionSource"))
        return host::FailAfterWait();

    Ix_Object* obj = nullptr;
    PluginLoaderEx::CreateObject(clsid::kBrowserBridge, Ix_Service::iid(), &obj, nullptr);
    if (!obj)
    {
        std::printf("create service %s fail----\n", clsid::kBrowserBridge);
        std::fflush(stdout);
        return host::FailAfterWait();
    }
    Ix_Service* service = static_cast<Ix_Service*>(obj);
    service->run(argc, argv);
    service->wait();
    service->reserved_idle();
    XReleaseChecked(service);
    return 0;
}
