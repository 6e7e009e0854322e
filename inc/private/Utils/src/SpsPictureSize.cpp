#include "Utils/SpsPictureSize.h"

#include <vector>

#include "Utils/StreamRecords.h"

namespace {

// An SPS is a few hundred bytes at most; nothing beyond this is looked at.
const size_t kMaxSpsBytes = 65536;
const int kMaxSide = 16384;

// Reads bits MSB first from RBSP bytes; every read past the end fails the whole parse.
class BitReader
{
public:
    explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }

    uint32_t bits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
        {
            if (pos_ >= bytes_.size() * 8)
            {
                ok_ = false;
                return 0;
            }
            v = (v << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
            ++pos_;
        }
        return v;
    }
    bool flag() { return bits(1) != 0; }
    void skip(size_t n)
    {
        if (pos_ + n > bytes_.size() * 8)
            ok_ = false;
        else
            pos_ += n;
    }

    // Exp-Golomb codes; values beyond 32 bits fail.
    uint32_t ue()
    {
        int zeros = 0;
        while (ok_ && !flag())
        {
            if (++zeros > 31)
            {
                ok_ = false;
                return 0;
            }
        }
        if (!ok_)
            return 0;
        return static_cast<uint32_t>((uint64_t(1) << zeros) - 1 + bits(zeros));
    }
    int32_t se()
    {
        uint32_t k = ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }

private:
    const std::vector<uint8_t>& bytes_;
    size_t pos_ = 0;
    bool ok_ = true;
};

bool IsHevc(int wire_codec)
{
    return wire_codec == kWireCodecHevc || wire_codec == kWireCodecHevcOld;
}

// Bytes of the start code in front of a NAL unit (0 without one).
size_t StartCodeLength(const uint8_t* nal, size_t len)
{
    if (len >= 4 && nal[0] == 0 && nal[1] == 0 && nal[2] == 0 && nal[3] == 1)
        return 4;
    if (len >= 3 && nal[0] == 0 && nal[1] == 0 && nal[2] == 1)
        return 3;
    return 0;
}

// The NAL unit's payload after its header, with emulation prevention bytes removed.
bool Rbsp(const uint8_t* nal, size_t len, size_t header_bytes, std::vector<uint8_t>* out)
{
    const size_t pos = StartCodeLength(nal, len) + header_bytes;
    if (pos >= len)
        return false;
    const size_t end = len - pos > kMaxSpsBytes ? pos + kMaxSpsBytes : len;
    int zeros = 0;
    for (size_t i = pos; i < end; ++i)
    {
        const uint8_t b = nal[i];
        if (zeros >= 2 && b == 3)
        {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        out->push_back(b);
    }
    return true;
}

// Sub-sampling of the chroma planes by chroma_format_idc (0 monochrome has none).
void ChromaSteps(uint32_t chroma_format, bool separate_planes, int* step_x, int* step_y)
{
    *step_x = *step_y = 1;
    if (separate_planes || chroma_format == 0 || chroma_format == 3)
        return;
    *step_x = 2;
    *step_y = chroma_format == 1 ? 2 : 1;
}

bool Plausible(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
}

void SkipScalingList(BitReader& r, int count)
{
    int last = 8, next = 8;
    for (int j = 0; j < count && r.ok(); ++j)
    {
        if (next != 0)
            next = (last + r.se() + 256) % 256;
        last = next == 0 ? last : next;
    }
}

bool ReadH264(BitReader& r, SpsPictureSize* size)
{
    const uint32_t profile = r.bits(8);
    r.skip(16);  // constraint flags, level
    r.ue();      // seq_parameter_set_id
    uint32_t chroma_format = 1;
    bool separate_planes = false;
    switch (profile)
    {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128:
    case 138: case 139: case 134: case 135:
        chroma_format = r.ue();
        if (chroma_format > 3)
            return false;
        if (chroma_format == 3)
            separate_planes = r.flag();
        r.ue();  // bit depths
        r.ue();
        r.skip(1);  // qpprime_y_zero_transform_bypass_flag
        if (r.flag())
        {
            const int lists = chroma_format == 3 ? 12 : 8;
            for (int i = 0; i < lists && r.ok(); ++i)
                if (r.flag())
                    SkipScalingList(r, i < 6 ? 16 : 64);
        }
        break;
    default:
        break;
    }
    r.ue();  // log2_max_frame_num_minus4
    const uint32_t poc_type = r.ue();
    if (poc_type == 0)
    {
        r.ue();
    }
    else if (poc_type == 1)
    {
        r.skip(1);
        r.se();
        r.se();
        const uint32_t cycle = r.ue();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && r.ok(); ++i)
            r.se();
    }
    else if (poc_type != 2)
    {
        return false;
    }
    r.ue();     // max_num_ref_frames
    r.skip(1);  // gaps_in_frame_num_value_allowed_flag
    const int64_t width_mbs = int64_t(r.ue()) + 1;
    const int64_t height_units = int64_t(r.ue()) + 1;
    const bool frame_mbs_only = r.flag();
    if (!frame_mbs_only)
        r.skip(1);  // mb_adaptive_frame_field_flag
    r.skip(1);      // direct_8x8_inference_flag
    int64_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
    if (r.flag())
    {
        crop_left = r.ue();
        crop_right = r.ue();
        crop_top = r.ue();
        crop_bottom = r.ue();
    }
    if (!r.ok())
        return false;
    int step_x, step_y;
    ChromaSteps(chroma_format, separate_planes, &step_x, &step_y);
    const int64_t field_factor = frame_mbs_only ? 1 : 2;
    const int64_t width = width_mbs * 16 - step_x * (crop_left + crop_right);
    const int64_t height = height_units * 16 * field_factor - step_y * field_factor * (crop_top + crop_bottom);
    if (!Plausible(width, height))
        return false;
    size->width = static_cast<int>(width);
    size->height = static_cast<int>(height);
    return true;
}

bool ReadH265(BitReader& r, SpsPictureSize* size)
{
    r.skip(4);  // sps_video_parameter_set_id
    const uint32_t sub_layers = r.bits(3);  // sps_max_sub_layers_minus1
    if (sub_layers > 6)
        return false;
    r.skip(1);  // sps_temporal_id_nesting_flag
    // profile_tier_level: the general profile (88 bits) and level (8 bits), then the sub-layers'.
    r.skip(96);
    bool profile_present[8] = {false};
    bool level_present[8] = {false};
    for (uint32_t i = 0; i < sub_layers; ++i)
    {
        profile_present[i] = r.flag();
        level_present[i] = r.flag();
    }
    if (sub_layers > 0)
        r.skip(2 * (8 - sub_layers));
    for (uint32_t i = 0; i < sub_layers; ++i)
    {
        if (profile_present[i])
            r.skip(88);
        if (level_present[i])
            r.skip(8);
    }
    r.ue();  // sps_seq_parameter_set_id
    const uint32_t chroma_format = r.ue();
    if (chroma_format > 3)
        return false;
    bool separate_planes = false;
    if (chroma_format == 3)
        separate_planes = r.flag();
    const int64_t luma_width = r.ue();
    const int64_t luma_height = r.ue();
    int64_t left = 0, right = 0, top = 0, bottom = 0;
    if (r.flag())
    {
        left = r.ue();
        right = r.ue();
        top = r.ue();
        bottom = r.ue();
    }
    if (!r.ok())
        return false;
    int step_x, step_y;
    ChromaSteps(chroma_format, separate_planes, &step_x, &step_y);
    const int64_t width = luma_width - step_x * (left + right);
    const int64_t height = luma_height - step_y * (top + bottom);
    if (!Plausible(width, height))
        return false;
    size->width = static_cast<int>(width);
    size->height = static_cast<int>(height);
    return true;
}

}  // namespace

bool ReadSpsPictureSize(int wire_codec, const uint8_t* nal, size_t len, SpsPictureSize* size)
{
    if (!nal || !size)
        return false;
    const bool hevc = IsHevc(wire_codec);
    std::vector<uint8_t> rbsp;
    if (!Rbsp(nal, len, hevc ? 2 : 1, &rbsp))
        return false;
    // The NAL unit header must name an SPS.
    const uint8_t header = nal[StartCodeLength(nal, len)];
    if ((hevc ? (header >> 1) & 0x3f : header & 0x1f) != (hevc ? 33 : 7))
        return false;
    BitReader reader(rbsp);
    SpsPictureSize found;
    if (!(hevc ? ReadH265(reader, &found) : ReadH264(reader, &found)))
        return false;
    *size = found;
    return true;
}
