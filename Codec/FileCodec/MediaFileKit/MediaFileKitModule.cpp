// MediaFileKit's class table and its start-up: the FFmpeg lock exists and FFmpeg's network
// layer is set up when the module loads, before any object is created.
#include "Cx_CodecFileAnalyzer.h"
#include "Cx_CodecFileDecoder.h"
#include "Cx_CodecFileEncoder.h"
#include "Cx_CodecFilePlayer.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"
#include "FfmpegLock.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// FFmpeg 5 registers its formats and codecs by itself; the network layer still needs its
// start. Capture devices are not registered: nothing here opens one through FFmpeg, and
// libavdevice's dependencies (libavfilter, SDL, X11, PulseAudio, ...) would double the
// libraries every child stream process loads before it can serve.
struct ModuleStartup
{
    ModuleStartup()
    {
        MediaFileKitFfmpegLock();
        avformat_network_init();
    }
};
const ModuleStartup module_startup;

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFilePlayer, Cx_CodecFilePlayer)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFileEncoder, Cx_CodecFileEncoder)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFileEncoderZQ, Cx_CodecFileEncoderZQ)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFileDecoder, Cx_CodecFileDecoder)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFileAnalyzer, Cx_CodecFileAnalyzer)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFileAnalyzerZQ, Cx_CodecFileAnalyzerZQ)
XEND_DEFINE_MODULE()
