#include "G711Alaw.h"

namespace g711 {

namespace {

// Upper bound (13-bit magnitude) of each of the eight segments.
const int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};

}  // namespace

uint8_t AlawEncode(int16_t sample)
{
    int value = sample >> 3;  // 13 bits, arithmetic shift
    int mask;
    if (value >= 0)
    {
        mask = 0xD5;
    }
    else
    {
        mask = 0x55;
        value = -value - 1;  // magnitude of the negative half, one step down
    }
    int segment = 0;
    while (segment < 8 && value > kSegmentEnd[segment])
        ++segment;
    if (segment >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    int code = segment << 4;
    code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
    return static_cast<uint8_t>(code ^ mask);
}

int16_t AlawDecode(uint8_t code)
{
    const int a = code ^ 0x55;
    int value = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        value += 8;
    else if (segment == 1)
        value += 0x108;
    else
        value = (value + 0x108) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? value : -value);
}

void AlawEncodeBuffer(const int16_t* samples, size_t count, uint8_t* codes)
{
    for (size_t i = 0; i < count; ++i)
        codes[i] = AlawEncode(samples[i]);
}

void AlawDecodeBuffer(const uint8_t* codes, size_t count, int16_t* samples)
{
    for (size_t i = 0; i < count; ++i)
        samples[i] = AlawDecode(codes[i]);
}

}  // namespace g711
