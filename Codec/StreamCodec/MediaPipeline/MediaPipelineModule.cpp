// MediaPipeline's class table and its start-up: the FFmpeg lock and FFmpeg's initialisation
// run when the module loads, before any object is created.
#include "Cx_CodecStreamAudioInput.h"
#include "Cx_CodecStreamAudioOutput.h"
#include "Cx_CodecStreamDecoder.h"
#include "Cx_CodecStreamFirstScreen.h"
#include "Cx_CodecStreamPackager.h"
#include "Cx_CodecStreamPlayer.h"
#include "Cx_CodecStreamPublisher.h"
#include "Cx_CodecStreamResourceTree.h"
#include "Cx_CodecStreamTranscoder.h"
#include "Cx_CodecSwscale.h"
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
        FfmpegLock();
        avformat_network_init();
    }
};
const ModuleStartup module_startup;

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamPlayer, Cx_CodecStreamPlayer)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamResourceTree, Cx_CodecStreamResourceTree)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamPublisher, Cx_CodecStreamPublisher)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamPackager, Cx_CodecStreamPackager)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamTranscoder, Cx_CodecStreamTranscoder)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamFirstScreen, Cx_CodecStreamFirstScreen)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamDecoder, Cx_CodecStreamDecoder)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamAudioInput, Cx_CodecStreamAudioInput)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecStreamAudioOutput, Cx_CodecStreamAudioOutput)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecSwscale, Cx_CodecSwscale)
XEND_DEFINE_MODULE()
