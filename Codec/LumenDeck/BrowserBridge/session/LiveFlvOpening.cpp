#include "LiveFlvOpening.h"

#include "Utils/SpsPictureSize.h"
#include "Utils/StreamRecords.h"

namespace {

// True when the Annex-B bytes hold a coded picture (not only parameter sets or other NAL units).
bool HasPicture(int wire_codec, const uint8_t* data, size_t size)
{
    const bool hevc = wire_codec == kWireCodecHevc;
    for (const NalUnit& nal : SplitAnnexB(wire_codec, data, size))
        if (hevc ? nal.type <= 31 : nal.type >= 1 && nal.type <= 5)
            return true;
    return false;
}

}  // namespace

LiveFlvOpening::LiveFlvOpening() : wire_codec_(kWireCodecH264), sets_(kWireCodecH264) {}

void LiveFlvOpening::choose_codec(int wire_codec)
{
    // As every decoder of the system reads a header: both H.265 numbers, H.264 for the rest.
    wire_codec_ = wire_codec == kWireCodecHevc || wire_codec == kWireCodecHevcOld ? kWireCodecHevc : kWireCodecH264;
    sets_ = ParameterSetCache(wire_codec_);
}

int LiveFlvOpening::packager_codec() const
{
    return wire_codec_ == kWireCodecHevc ? kWireCodecHevcOld : kWireCodecH264Old;
}

void LiveFlvOpening::learn_size(const FrameInfo& info)
{
    fps_ = EffectiveFrameRate(info.frame_rate);
    const std::vector<uint8_t>& sets = sets_.sets();
    for (const NalUnit& nal : SplitAnnexB(wire_codec_, sets.data(), sets.size()))
    {
        SpsPictureSize size;
        if (IsSequenceParameterSetNal(wire_codec_, nal.type) &&
            ReadSpsPictureSize(wire_codec_, nal.begin, nal.size, &size))
        {
            width_ = size.width;
            height_ = size.height;
            return;
        }
    }
    if (info.width > 0 && info.height > 0)
    {
        width_ = info.width;
        height_ = info.height;
    }
}

LiveFlvOpening::Step LiveFlvOpening::take(const char* data, int len, const FrameInfo& info, const uint8_t** bytes,
                                          size_t* size)
{
    if (refused_)
        return kRefuse;
    if (!data || len <= 0)
        return kSkip;
    if (StreamHeader1::IsHeader(data, len))
    {
        // Only the stream's first packet names its codec; a header later on is no frame either.
        if (first_)
        {
            const int wire_codec = StreamHeader1::ReadInt(data, StreamHeader1::kCodecOffset);
            // The page's FLV players read H.264 and H.265 only; MPEG-4 Part 2 has no FLV tag of theirs.
            refused_ = wire_codec == kWireCodecMpeg4Old;
            if (refused_)
                return kRefuse;
            choose_codec(wire_codec);
        }
        first_ = false;
        return kSkip;
    }
    first_ = false;  // no header: the stream is H.264, as for every reader of the system
    if (info.frame_type != kFrameKey && info.frame_type != kFrameOther)
        return kSkip;

    const bool key = info.frame_type == kFrameKey;
    const uint8_t* packet = reinterpret_cast<const uint8_t*>(data);
    if (opened_ && wire_codec_ == kWireCodecH264)
    {
        // The AVC sequence header carries the sets: frames go as they are.
        *bytes = packet;
        *size = static_cast<size_t>(len);
        return kPack;
    }
    *bytes = sets_.prepare(packet, static_cast<size_t>(len), key, &joined_, size);
    if (opened_)
        return kPack;
    // The opening needs a key picture and the sets to decode it (a packet of sets alone has
    // left them in the cache).
    if (!key || sets_.sets().empty() || !HasPicture(wire_codec_, *bytes, *size))
    {
        ++skipped_;
        return kSkip;
    }
    learn_size(info);
    opened_ = true;
    return kOpen;
}
