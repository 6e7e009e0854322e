// FFmpeg codec ids -> the codec ids written into StreamHeader1. The numbers on the wire are
// fixed by the stream format and must not follow whatever FFmpeg release this is built with.
#pragma once

extern "C" {
#include <libavcodec/codec_id.h>
}

// The wire id for a video codec the consumers can decode, or -1.
int WireCodecOf(AVCodecID codec);
