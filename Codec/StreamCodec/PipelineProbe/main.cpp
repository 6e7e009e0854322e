// PipelineProbe: plays one live stream through MediaPipeline's stream player, directly (no
// child stream process), prints the header, every packet and every decoded picture, and
// records the stream into "test.mpeg" and "test.zq". A run ends after --seconds or on SIGINT
// or SIGTERM: the player stops first, so no packet comes while the files are finished.
#include <csignal>
#include <cstdio>

#include "CodecStreamSink.h"
#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "ProbeObjects.h"
#include "ProbeOptions.h"
#include "Utils/HostStartup.h"
#include "Utils/LibraryGroups.h"
#include "Utils/Platform.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int signal_number)
{
    g_stop = 1;
    std::signal(signal_number, SIG_DFL);  // a second signal ends the process at once
}

}  // namespace

int main(int argc, char** argv)
{
    os::IgnoreSigpipe();
    ProbeOptions options;
    std::string error;
    if (!ParseProbeOptions(argc, argv, &options, &error))
    {
        std::fprintf(stderr, "PipelineProbe: %s\n%s", error.c_str(), ProbeUsage());
        return 2;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    PluginLoaderEx loaderEx(L"../../../private/DadiveR3/core", nullptr);
    if (!loaderEx.loaded())
        std::fprintf(stderr, "PipelineProbe: no plug-in manager in ../../../private/DadiveR3/core\n");
    host::PreloadLibraryGroups({"ACE648", "ice371", "boost168", "ffmpeg34", "libcurl748", "opencv2413",
                                "openssl-1.0.2o", "eXosip2-5.1", "jrtplib311", "freetype210", "portaudio19"});
    LoadProgramLibrary("../Slice/slice.dll");

    host::LoadPlugin(loaderEx, L"/private/Codec/FileCodec/MediaFileKit", L"MediaFileKit");  // optional
    if (!host::LoadPlugin(loaderEx, L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline"))
        return -1;

    int result = 0;
    {
        CodecStreamSink sink(options.record ? &options.record_dir : nullptr, options.dump_stream,
                             options.dump_pictures);
        if (!sink.open(&error))
        {
            std::fprintf(stderr, "PipelineProbe: %s\n", error.c_str());
            return -1;
        }
        XComPtr<Ix_CodecStreamPlayer> player;
        player.attach(static_cast<Ix_CodecStreamPlayer*>(
            CreateProbeObject(clsid::kCodecStreamPlayer, Ix_CodecStreamPlayer::iid())));
        if (!player)
        {
            std::fprintf(stderr, "PipelineProbe: no stream player %s\n", clsid::kCodecStreamPlayer);
            return -1;
        }

        player->set_stream_strategy(options.stream_strategy);
        player->set_callback(&sink);
        const int rc = player->realdata_play(0, options.request);
        int code = 0;
        std::string text;
        player->get_last_error(&code, &text);
        if (rc < 0)
            std::fprintf(stderr, "PipelineProbe: realdata_play(%s) = %d\n",
                         RedactUrl(options.request.url).c_str(), rc);

        // A stream that did not open delivers nothing: no reason to wait for it.
        for (int waited_ms = 0; rc >= 0 && !g_stop && (options.seconds < 0 || waited_ms < options.seconds * 1000);
             waited_ms += 100)
            os::Sleep(100);

        player->realstop();
        player.release();  // ends the source's threads before the sink goes away
        sink.close();
        std::printf("summary packets:%d pictures:%d\n", sink.packets(), sink.pictures());
        sink.recording().print_summary();
        std::fflush(stdout);
        // Success is a stream that decoded, and recorded whole where it was recorded; a stream
        // may open without a header (RtmpSource).
        result = (rc >= 0 && sink.pictures() > 0 && !sink.write_failed()) ? 0 : 1;
    }
    return result;
}
