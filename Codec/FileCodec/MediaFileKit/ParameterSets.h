// What a file writer learns from a stream's first key frame, through FFmpeg's own parsers.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

// The parameter sets (Annex B) at the front of an Annex B key frame; false when it has none.
bool ExtractParameterSets(AVCodecID codec, const uint8_t* data, int size, std::vector<uint8_t>* sets);

// The picture size its sequence parameter set gives (cropping applied); false without one.
bool PictureSizeOf(AVCodecID codec, const uint8_t* data, int size, int* width, int* height);
