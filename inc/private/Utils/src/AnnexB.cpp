#include "Utils/AnnexB.h"

#include <cstring>

#include "Utils/StreamRecords.h"

namespace {

bool IsHevc(int wire_codec)
{
    return wire_codec == kWireCodecHevc || wire_codec == kWireCodecHevcOld;
}

int NalType(int wire_codec, uint8_t header)
{
    return IsHevc(wire_codec) ? (header >> 1) & 0x3f : header & 0x1f;
}

// Position of the next start code at or after `from`; `code_size` gets 3 or 4. Every packet
// of a stream is scanned, so the search runs over the 01 bytes (memchr) and looks back.
size_t FindStartCode(const uint8_t* data, size_t size, size_t from, size_t* code_size)
{
    size_t p = from + 2;
    while (p < size)
    {
        const void* one = std::memchr(data + p, 1, size - p);
        if (!one)
            break;
        p = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
        if (data[p - 1] == 0 && data[p - 2] == 0)
        {
            const size_t i = p - 2;
            if (i > from && data[i - 1] == 0)
            {
                *code_size = 4;
                return i - 1;
            }
            *code_size = 3;
            return i;
        }
        ++p;
    }
    *code_size = 0;
    return size;
}

}  // namespace

std::vector<NalUnit> SplitAnnexB(int wire_codec, const uint8_t* data, size_t size)
{
    std::vector<NalUnit> nals;
    if (!data)
        return nals;
    size_t code = 0;
    size_t pos = FindStartCode(data, size, 0, &code);
    while (pos < size)
    {
        size_t payload = pos + code;
        size_t next_code = 0;
        size_t next = FindStartCode(data, size, payload, &next_code);
        if (payload < size)
            nals.push_back(NalUnit{data + pos, next - pos, NalType(wire_codec, data[payload])});
        pos = next;
        code = next_code;
    }
    return nals;
}

bool IsParameterSetNal(int wire_codec, int type)
{
    if (IsHevc(wire_codec))
        return type == 32 || type == 33 || type == 34;  // VPS, SPS, PPS
    return type == 7 || type == 8;                       // SPS, PPS
}

bool IsSequenceParameterSetNal(int wire_codec, int type)
{
    return IsHevc(wire_codec) ? type == 33 : type == 7;
}

void ParameterSetCache::seed(const uint8_t* extradata, size_t size)
{
    if (!extradata || size < 4)
        return;
    take(SplitAnnexB(codec_, extradata, size));
}

void ParameterSetCache::take(const std::vector<NalUnit>& nals)
{
    bool has_sps = false;
    for (const NalUnit& n : nals)
        has_sps = has_sps || IsSequenceParameterSetNal(codec_, n.type);
    if (!has_sps)
        return;  // a lone PPS without its SPS is not a usable set
    sets_.clear();
    for (const NalUnit& n : nals)
    {
        if (!IsParameterSetNal(codec_, n.type))
            continue;
        // Always store 4-byte start codes.
        if (n.size >= 4 && n.begin[2] == 1)
            sets_.push_back(0);
        sets_.insert(sets_.end(), n.begin, n.begin + n.size);
    }
}

const uint8_t* ParameterSetCache::prepare(const uint8_t* data, size_t size, bool key_frame,
                                          std::vector<uint8_t>* out, size_t* out_size)
{
    *out_size = size;
    if (codec_ != kWireCodecH264 && !IsHevc(codec_))
        return data;
    std::vector<NalUnit> nals = SplitAnnexB(codec_, data, size);
    bool has_sps = false;
    for (const NalUnit& n : nals)
        has_sps = has_sps || IsSequenceParameterSetNal(codec_, n.type);
    if (has_sps)
    {
        take(nals);
        return data;
    }
    if (!key_frame || sets_.empty())
        return data;
    out->assign(sets_.begin(), sets_.end());
    out->insert(out->end(), data, data + size);
    *out_size = out->size();
    return out->data();
}
