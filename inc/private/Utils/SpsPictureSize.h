// The picture size a sequence parameter set announces (H.264 or H.265), for containers whose
// header names the size before any picture is decoded.
#pragma once

#include <cstddef>
#include <cstdint>

struct SpsPictureSize
{
    int width = 0;
    int height = 0;
};

// Reads the cropped picture size from one SPS NAL unit (start code optional, emulation
// prevention bytes allowed); wire_codec is 27/28 (H.264) or 173/174 (H.265). False, with
// `size` untouched, for anything that is not a complete, plausible SPS of that codec.
bool ReadSpsPictureSize(int wire_codec, const uint8_t* nal, size_t len, SpsPictureSize* size);
