// Fuzz target: arbitrary bytes as the first packets of a live stream. The first byte chooses
// whether a StreamHeader1 comes first and which codec it names, and how frame types are
// given; the rest is split into access units at start codes (or, with bit 7, delivered whole
// as one packet). Every NAL unit is also read as an SPS of either codec, and the start-code
// search must find what a byte-by-byte search finds. The opening must name
// a packager codec, a plausible size and parameter sets, and hand out bytes to pack; a
// refused stream must never open.
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "AnnexBReader.h"
#include "LiveFlvOpening.h"
#include "Utils/AnnexB.h"
#include "Utils/SpsPictureSize.h"
#include "Utils/StreamRecords.h"

namespace {

const int kHeaderCodecs[] = {kWireCodecH264, kWireCodecHevc, kWireCodecH264Old, kWireCodecHevcOld,
                             kWireCodecMpeg4Old, -1, 0, 1 << 30};

// The NAL units as a byte-by-byte search finds them (start of each start code and size).
std::vector<std::pair<size_t, size_t>> NaiveSplit(const uint8_t* data, size_t size)
{
    std::vector<size_t> starts;
    std::vector<size_t> codes;
    for (size_t i = 0; i + 3 <= size; ++i)
    {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
        {
            const bool four = i > 0 && data[i - 1] == 0 && (starts.empty() || i - 1 >= starts.back() + codes.back());
            starts.push_back(four ? i - 1 : i);
            codes.push_back(four ? 4 : 3);
            i += 2;
        }
    }
    std::vector<std::pair<size_t, size_t>> out;
    for (size_t k = 0; k < starts.size(); ++k)
    {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : size;
        if (starts[k] + codes[k] < size)
            out.push_back({starts[k], end - starts[k]});
    }
    return out;
}

void CheckSplit(const uint8_t* data, size_t size)
{
    const std::vector<NalUnit> nals = SplitAnnexB(kWireCodecH264, data, size);
    const std::vector<std::pair<size_t, size_t>> naive = NaiveSplit(data, size);
    if (nals.size() != naive.size())
        abort();
    for (size_t k = 0; k < nals.size(); ++k)
        if (static_cast<size_t>(nals[k].begin - data) != naive[k].first || nals[k].size != naive[k].second)
            abort();
}

void CheckSizes(const uint8_t* data, size_t size)
{
    for (int wire : {int(kWireCodecH264), int(kWireCodecHevc)})
        for (const NalUnit& nal : SplitAnnexB(wire, data, size))
        {
            SpsPictureSize s;
            if (ReadSpsPictureSize(wire, nal.begin, nal.size, &s) &&
                (s.width < 1 || s.height < 1 || s.width > 16384 || s.height > 16384))
                abort();
        }
}

void Take(LiveFlvOpening& o, const uint8_t* data, size_t size, int frame_type)
{
    FrameInfo info{};
    info.frame_type = static_cast<int16_t>(frame_type);
    info.frame_rate = static_cast<int32_t>(size % 40) - 5;
    info.width = static_cast<int32_t>(size % 3) * 100;
    info.height = static_cast<int32_t>(size % 5) * 50;
    const uint8_t* bytes = nullptr;
    size_t n = 0;
    const bool was_open = o.opened();
    const LiveFlvOpening::Step step = o.take(reinterpret_cast<const char*>(data), static_cast<int>(size), info, &bytes, &n);
    if (step == LiveFlvOpening::kSkip)
        return;
    if (step == LiveFlvOpening::kRefuse)
    {
        // A refused stream (its header named MPEG-4 Part 2) never opens and stays refused.
        if (!o.refused() || o.opened() || was_open)
            abort();
        return;
    }
    if (!bytes || n == 0 || !o.opened() || (step == LiveFlvOpening::kOpen) == was_open)
        abort();
    if (o.packager_codec() != kWireCodecH264Old && o.packager_codec() != kWireCodecHevcOld)
        abort();
    if (o.width() < 1 || o.height() < 1 || o.width() > 16384 || o.height() > 16384 || o.fps() < 1)
        abort();
    if (o.parameter_sets().empty())
        abort();
    volatile uint8_t touch = bytes[0] ^ bytes[n - 1];  // the bytes must be readable
    (void)touch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const std::vector<uint8_t> rest(data + 1, data + size);
    CheckSplit(rest.data(), rest.size());
    CheckSizes(rest.data(), rest.size());

    LiveFlvOpening o;
    const int header_codec = kHeaderCodecs[mode & 7];
    if (mode & 8)
    {
        StreamHeader1 h = StreamHeader1::Make(header_codec);
        Take(o, h.bytes, StreamHeader1::kSize, 0);
    }
    if (mode & 0x80)
    {
        Take(o, rest.data(), rest.size(), 1 + (mode >> 4 & 1));
        return 0;
    }
    const ElementaryCodec codec = (header_codec == kWireCodecHevc || header_codec == kWireCodecHevcOld) && (mode & 8)
                                      ? ElementaryCodec::kHevc
                                      : ElementaryCodec::kH264;
    int i = 0;
    for (const AccessUnit& unit : SplitAccessUnits(rest, codec))
    {
        // The unit's own key flag, every type in turn, or all key frames.
        int type = unit.key ? 1 : 2;
        if ((mode & 0x30) == 0x10)
            type = (i % 13) - 1;
        else if ((mode & 0x30) == 0x20)
            type = 1;
        Take(o, unit.bytes.data(), unit.bytes.size(), type);
        ++i;
    }
    return 0;
}
