// RtmpSource's class table and its one-time FFmpeg set-up.
#include "Cx_StreamProtocolAdapter_Protocol_RTMP.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// FFmpeg 5 registers formats and codecs by itself; only the network layer needs a start.
struct FfmpegInit
{
    FfmpegInit() { avformat_network_init(); }
};
const FfmpegInit ffmpeg_init;

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kStreamProtocolAdapterRtmp, Cx_StreamProtocolAdapter_Protocol_RTMP)
XEND_DEFINE_MODULE()
