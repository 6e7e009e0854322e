#include "AvcDecoderConfig.h"

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

// Appends `count` length-prefixed units from `at`; false when one runs past `size`.
bool TakeUnits(const uint8_t* d, size_t size, size_t* at, unsigned count, std::vector<uint8_t>* out)
{
    for (unsigned i = 0; i < count; ++i)
    {
        if (*at + 2 > size)
            return false;
        const size_t len = (static_cast<size_t>(d[*at]) << 8) | d[*at + 1];
        *at += 2;
        if (len == 0 || len > size - *at)
            return false;
        out->insert(out->end(), kStartCode, kStartCode + sizeof(kStartCode));
        out->insert(out->end(), d + *at, d + *at + len);
        *at += len;
    }
    return true;
}

}  // namespace

bool AvcParameterSetPacket(const uint8_t* d, size_t size, std::vector<uint8_t>* packet)
{
    // version, profile, compatibility, level, length size, SPS count, then the SPS units, the
    // PPS count and the PPS units.
    if (!d || size < 7 || d[0] != 1)
        return false;
    std::vector<uint8_t> out;
    size_t at = 6;
    const unsigned sps = d[5] & 0x1f;
    if (sps == 0 || !TakeUnits(d, size, &at, sps, &out) || at >= size)
        return false;
    const unsigned pps = d[at++];
    if (pps == 0 || !TakeUnits(d, size, &at, pps, &out))
        return false;
    packet->insert(packet->end(), out.begin(), out.end());
    return true;
}
