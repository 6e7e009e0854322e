// Fuzz target: arbitrary bytes as what the RTP depacketiser hands the source. The first byte picks
// H.264 or H.265 and whether the packet is a key frame; the rest is split into NAL units, used
// as codec extradata and passed through the parameter-set cache. Every NAL unit must lie inside
// the buffer, in order, and the cache's output must end with the packet itself.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Utils/AnnexB.h"
#include "Utils/StreamRecords.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int codec = (data[0] & 1) ? kWireCodecHevc : kWireCodecH264;
    const bool key = (data[0] & 2) != 0;
    const uint8_t* payload = data + 1;
    const size_t n = size - 1;

    const std::vector<NalUnit> nals = SplitAnnexB(codec, payload, n);
    const uint8_t* last_end = payload;
    for (const NalUnit& nal : nals)
    {
        if (nal.begin < last_end || nal.begin + nal.size > payload + n || nal.size < 3)
            abort();
        last_end = nal.begin + nal.size;
        IsParameterSetNal(codec, nal.type);
        IsSequenceParameterSetNal(codec, nal.type);
    }

    ParameterSetCache cache(codec);
    // The first half as extradata, the whole as a packet, twice (the second sees a warm cache).
    cache.seed(payload, n / 2);
    for (int round = 0; round < 2; ++round)
    {
        std::vector<uint8_t> out;
        size_t out_size = 0;
        const uint8_t* got = cache.prepare(payload, n, key, &out, &out_size);
        if (!got || out_size < n)
            abort();
        if (n > 0 && std::memcmp(got + out_size - n, payload, n) != 0)
            abort();
    }
    return 0;
}
