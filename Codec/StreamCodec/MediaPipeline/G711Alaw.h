// G.711 A-law as ITU-T G.711 defines it (the coding cameras and talkback servers decode): a
// 16-bit sample keeps its top 13 bits, is split into segment and mantissa, and the byte is
// XORed with 0x55; positive samples carry the sign bit (0 encodes as 0xD5).
#pragma once

#include <cstddef>
#include <cstdint>

namespace g711 {

uint8_t AlawEncode(int16_t sample);
int16_t AlawDecode(uint8_t code);

// `count` samples into `count` codes, and back.
void AlawEncodeBuffer(const int16_t* samples, size_t count, uint8_t* codes);
void AlawDecodeBuffer(const uint8_t* codes, size_t count, int16_t* samples);

}  // namespace g711
