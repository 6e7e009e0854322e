// The codec extradata the packager and the publisher use when a caller gives none: an H.264
// sequence and picture parameter set (Baseline, level 3.0, 352x288) in Annex B form, 34 bytes,
// and two trailing zero bytes (allowed after a NAL unit) that make up the 36 bytes peers see.
#pragma once

#include <cstdint>

inline const uint8_t* DefaultParameterSets(int* size)
{
    static const uint8_t sets[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xc0, 0x1e, 0xb9, 0x10, 0x2c, 0x12,
                                   0xd0, 0x80, 0x00, 0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x19, 0x07, 0x8b,
                                   0x17, 0x50, 0x00, 0x00, 0x00, 0x01, 0x68, 0xce, 0x3c, 0x80, 0x00, 0x00};
    static_assert(sizeof(sets) == 36, "36 bytes of parameter sets");
    *size = static_cast<int>(sizeof(sets));
    return sets;
}
