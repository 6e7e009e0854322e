/*
 * Cuts an elementary stream held in memory into access units by grouping the chunks between start
 * codes. FindStartCodes locates the chunks, Classify tells what each one means in the given codec,
 * and SplitAccessUnits walks them once, closing a unit when a chunk of the next picture turns up
 * after picture data. ReadWholeFile and CodecOfFileName provide its two inputs, the bytes and the
 * codec. The functions share no state.
 */
#include "AnnexBReader.h"

#include <cstdio>

namespace {

struct Nal
{
    size_t start;    // first byte of the start code
    size_t payload;  // first byte after the start code
};

std::vector<Nal> FindStartCodes(const std::vector<uint8_t>& d)
{
    std::vector<Nal> nals;
    const size_t n = d.size();
    // Written as an addition because n - 3 would wrap around for inputs shorter than three bytes.
    for (size_t i = 0; i + 3 <= n; ++i)
    {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1)
        {
            // A zero right before 00 00 01 is taken as part of a four-byte start code, not as the
            // tail of the previous chunk. For 00 00 00 01 67 at offset 0 the match is at i = 1,
            // giving start 0 and payload 4.
            size_t start = (i > 0 && d[i - 1] == 0) ? i - 1 : i;
            nals.push_back({start, i + 3});
            i += 2;
        }
    }
    return nals;
}

// What one unit (NAL, or MPEG-4 start-code chunk) means for access-unit grouping.
struct UnitKind
{
    bool picture;       // carries picture data
    bool first_of_pic;  // picture data that starts a new picture
    bool opens_unit;    // non-picture data that belongs before the next picture
    bool key;
};

UnitKind Classify(const std::vector<uint8_t>& d, size_t p, size_t end, ElementaryCodec codec)
{
    UnitKind k{false, false, false, false};
    if (p >= end)
        return k;
    const uint8_t b0 = d[p];
    const uint8_t b1 = p + 1 < end ? d[p + 1] : 0;
    const uint8_t b2 = p + 2 < end ? d[p + 2] : 0;
    switch (codec)
    {
    case ElementaryCodec::kH264:
    {
        // The type is the low five bits: 0x67 gives 7, which opens a unit, and 0x65 gives 5, a key
        // picture.
        const int type = b0 & 0x1f;
        k.picture = type >= 1 && type <= 5;
        // The field is Exp-Golomb coded, where 0 is the single bit 1, so testing the top bit after
        // the one-byte header is enough.
        k.first_of_pic = k.picture && (b1 & 0x80) != 0;  // first_mb_in_slice == 0
        k.opens_unit = type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18);
        k.key = type == 5;
        break;
    }
    case ElementaryCodec::kHevc:
    {
        // The header is two bytes with the type in bits 1 to 6 of the first (0x26 gives 19, a key
        // picture), so the slice header starts at b2.
        const int type = (b0 >> 1) & 0x3f;
        k.picture = type <= 31;
        k.first_of_pic = k.picture && (b2 & 0x80) != 0;  // first_slice_segment_in_pic_flag
        k.opens_unit = (type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
                       (type >= 48 && type <= 55);
        k.key = type >= 16 && type <= 23;
        break;
    }
    case ElementaryCodec::kMpeg4:
        k.picture = b0 == 0xB6;  // VOP
        k.first_of_pic = k.picture;
        k.opens_unit = !k.picture;  // VOS, VO, VOL, GOV headers
        k.key = k.picture && (b1 >> 6) == 0;  // I-VOP
        break;
    }
    return k;
}

}  // namespace

std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& data, ElementaryCodec codec)
{
    std::vector<AccessUnit> units;
    const std::vector<Nal> nals = FindStartCodes(data);
    size_t unit_start = nals.empty() ? data.size() : nals[0].start;
    bool has_picture = false;
    bool key = false;
    for (size_t i = 0; i < nals.size(); ++i)
    {
        const size_t end = i + 1 < nals.size() ? nals[i + 1].start : data.size();
        const UnitKind k = Classify(data, nals[i].payload, end, codec);
        // Without the has_picture test, leading parameter sets would become units of their own.
        // With SPS, PPS, IDR slice, P slice, the first cut falls at the P slice and the first unit
        // holds the other three.
        if (has_picture && (k.opens_unit || k.first_of_pic))
        {
            AccessUnit au;
            au.bytes.assign(data.begin() + static_cast<long>(unit_start), data.begin() + static_cast<long>(nals[i].start));
            au.key = key;
            units.push_back(std::move(au));
            unit_start = nals[i].start;
            has_picture = false;
            key = false;
        }
        has_picture = has_picture || k.picture;
        key = key || k.key;
    }
    // The last unit has no successor to close it. Trailing headers without a picture are dropped.
    if (has_picture)
    {
        AccessUnit au;
        au.bytes.assign(data.begin() + static_cast<long>(unit_start), data.end());
        au.key = key;
        units.push_back(std::move(au));
    }
    return units;
}

// A failed open leaves *data untouched, while an empty file returns true with *data empty.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    data->clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        data->insert(data->end(), buf, buf + n);
    std::fclose(f);
    return true;
}

// The comparison is case-sensitive, so ".H265" falls through to H.264.
ElementaryCodec CodecOfFileName(const std::string& path)
{
    auto ends_with = [&](const char* suffix) {
        const std::string s(suffix);
        return path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0;
    };
    if (ends_with(".h265") || ends_with(".hevc") || ends_with(".265"))
        return ElementaryCodec::kHevc;
    if (ends_with(".m4v"))
        return ElementaryCodec::kMpeg4;
    return ElementaryCodec::kH264;
}
