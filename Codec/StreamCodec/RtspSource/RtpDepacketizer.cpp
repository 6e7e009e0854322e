#include "RtpDepacketizer.h"

#include <cstring>

namespace {

const uint8_t kStartCode[4] = {0, 0, 0, 1};

const int kH264Idr = 5;
const int kH264StapA = 24;
const int kH264FuA = 28;
const int kH265FirstIrap = 16;
const int kH265LastIrap = 23;
const int kH265Aggregation = 48;
const int kH265Fragment = 49;

uint16_t Be16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

// MPEG-4 visual: an I-VOP (start code 0x1B6, coding type 0) anywhere in the picture.
bool HoldsIntraVop(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i + 4 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB6)
            return (p[i + 4] >> 6) == 0;
    return false;
}

// Visual object sequence, visual object or video object layer start codes.
bool HoldsMpeg4Config(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i + 3 < n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && (p[i + 3] == 0xB0 || p[i + 3] <= 0x2F))
            return true;
    return false;
}

// Start codes that open a picture or the headers in front of one: video object and layer
// (0x00-0x2F), visual object sequence (0xB0), user data (0xB2), group of VOPs (0xB3), visual
// object (0xB5), VOP (0xB6).
bool StartsPicture(uint8_t code)
{
    return code <= 0x2F || code == 0xB0 || code == 0xB2 || code == 0xB3 || code == 0xB5 || code == 0xB6;
}

}  // namespace

RtpDepacketizer::RtpDepacketizer(Codec codec, int payload_type)
    : codec_(codec), payload_type_(payload_type)
{
}

void RtpDepacketizer::push(const uint8_t* packet, size_t size, const Emit& emit)
{
    // Fixed header, CSRCs, extension, padding (RFC 3550).
    if (size < 12 || (packet[0] >> 6) != 2)
    {
        ++bad_packets_;
        return;
    }
    const bool padding = (packet[0] & 0x20) != 0;
    const bool extension = (packet[0] & 0x10) != 0;
    const size_t csrcs = packet[0] & 0x0F;
    const bool marker = (packet[1] & 0x80) != 0;
    const int payload_type = packet[1] & 0x7F;
    const uint16_t sequence = Be16(packet + 2);
    const uint32_t timestamp = (static_cast<uint32_t>(packet[4]) << 24) | (static_cast<uint32_t>(packet[5]) << 16) |
                               (static_cast<uint32_t>(packet[6]) << 8) | packet[7];
    size_t begin = 12 + 4 * csrcs;
    size_t end = size;
    if (begin > end)
    {
        ++bad_packets_;
        return;
    }
    if (extension)
    {
        if (begin + 4 > end)
        {
            ++bad_packets_;
            return;
        }
        begin += 4 + 4 * static_cast<size_t>(Be16(packet + begin + 2));
        if (begin > end)
        {
            ++bad_packets_;
            return;
        }
    }
    if (padding)
    {
        const size_t pad = packet[size - 1];
        if (pad == 0 || pad > end - begin)
        {
            ++bad_packets_;
            return;
        }
        end -= pad;
    }
    if (payload_type != payload_type_)
        return;  // another payload on the channel (a server's comfort noise, say)

    if (have_sequence_ && sequence != next_sequence_)
        damaged_ = true;  // packets were lost: whatever is being gathered is incomplete
    have_sequence_ = true;
    next_sequence_ = static_cast<uint16_t>(sequence + 1);

    if (open_ && timestamp != timestamp_)
        finish(emit);  // the marker of the last picture never came
    if (!open_)
    {
        open_ = true;
        timestamp_ = timestamp;
    }

    const uint8_t* payload = packet + begin;
    const size_t n = end - begin;
    if (n > 0)
    {
        bool usable = true;
        switch (codec_)
        {
        case kH264: usable = take_h264(payload, n); break;
        case kH265: usable = take_h265(payload, n); break;
        case kMpeg4: take_mpeg4(payload, n); break;
        }
        if (!usable)
        {
            ++bad_packets_;
            damaged_ = true;
        }
    }
    if (marker)
        finish(emit);
}

void RtpDepacketizer::finish(const Emit& emit)
{
    const bool whole = !damaged_ && !picture_.empty();
    if (whole && codec_ == kMpeg4)
    {
        emit_vops(emit);
    }
    else if (whole)
    {
        ++pictures_;
        emit(picture_.data(), picture_.size(), key_);
    }
    else if (damaged_)
    {
        ++dropped_;
    }
    picture_.clear();
    open_ = false;
    damaged_ = false;
    key_ = false;
    fragment_open_ = false;
}

void RtpDepacketizer::append(const uint8_t* data, size_t size)
{
    if (damaged_)
        return;
    if (picture_.size() + size > kMaxPictureBytes)
    {
        damaged_ = true;
        picture_.clear();
        picture_.shrink_to_fit();
        return;
    }
    picture_.insert(picture_.end(), data, data + size);
}

void RtpDepacketizer::start_nal(const uint8_t* header, size_t header_size)
{
    append(kStartCode, sizeof(kStartCode));
    append(header, header_size);
}

void RtpDepacketizer::note_nal_type(int type)
{
    if (codec_ == kH264 && type == kH264Idr)
        key_ = true;
    if (codec_ == kH265 && type >= kH265FirstIrap && type <= kH265LastIrap)
        key_ = true;
}

bool RtpDepacketizer::take_h264(const uint8_t* p, size_t n)
{
    const int type = p[0] & 0x1F;
    if (type >= 1 && type <= 23)
    {
        note_nal_type(type);
        start_nal(p, n);
        return true;
    }
    if (type == kH264StapA)
        return take_aggregated(p, n, 1, 1, 0, 0);
    if (type == kH264FuA)
    {
        if (n < 2)
            return false;
        const uint8_t fu = p[1];
        const uint8_t header = static_cast<uint8_t>((p[0] & 0xE0) | (fu & 0x1F));
        return take_fragment(fu, &header, 1, p + 2, n - 2);
    }
    // STAP-B, MTAP and FU-B belong to interleaved mode, which is never set up: skipped.
    ++bad_packets_;
    return true;
}

bool RtpDepacketizer::take_h265(const uint8_t* p, size_t n)
{
    if (n < 2)
        return false;
    const int type = (p[0] >> 1) & 0x3F;
    if (type < kH265Aggregation)
    {
        if (!donl_)
        {
            note_nal_type(type);
            start_nal(p, n);
            return true;
        }
        if (n < 4)
            return false;
        note_nal_type(type);
        start_nal(p, 2);  // the NAL header, then what follows the decoding order number
        append(p + 4, n - 4);
        return true;
    }
    if (type == kH265Aggregation)  // DONL before the first unit, DOND before every other one
        return take_aggregated(p, n, 2, 2, donl_ ? 2 : 0, donl_ ? 1 : 0);
    if (type == kH265Fragment)
    {
        if (n < 3)
            return false;
        const uint8_t fu = p[2];
        const uint8_t header[2] = {static_cast<uint8_t>((p[0] & 0x81) | ((fu & 0x3F) << 1)), p[1]};
        // Only the first fragment carries the decoding order number.
        const size_t data = 3 + ((fu & 0x80) && donl_ ? 2 : 0);
        if (data > n)
            return false;
        return take_fragment(fu, header, 2, p + data, n - data);
    }
    ++bad_packets_;  // PACI and reserved types are skipped
    return true;
}

int RtpDepacketizer::nal_type_of(const uint8_t* nal) const
{
    return codec_ == kH265 ? (nal[0] >> 1) & 0x3F : nal[0] & 0x1F;
}

bool RtpDepacketizer::take_aggregated(const uint8_t* p, size_t n, size_t i, size_t min_unit, size_t first_skip,
                                      size_t next_skip)
{
    size_t skip = first_skip;
    while (i + skip + 2 <= n)
    {
        i += skip;
        skip = next_skip;
        const size_t size = Be16(p + i);
        i += 2;
        if (size < min_unit || size > n - i)
            return false;
        note_nal_type(nal_type_of(p + i));
        start_nal(p + i, size);
        i += size;
    }
    return i == n;
}

// `fu` is the fragment header (start bit, end bit, the NAL unit's type in the low bits).
bool RtpDepacketizer::take_fragment(uint8_t fu, const uint8_t* header, size_t header_size, const uint8_t* data,
                                    size_t size)
{
    if (fu & 0x80)
    {
        note_nal_type(nal_type_of(header));
        start_nal(header, header_size);
        fragment_open_ = true;
    }
    else if (!fragment_open_)
    {
        return false;  // the start of this NAL unit was lost
    }
    append(data, size);
    if (fu & 0x40)
        fragment_open_ = false;
    return true;
}

void RtpDepacketizer::take_mpeg4(const uint8_t* p, size_t n)
{
    append(p, n);
}

// A packet may carry several VOPs (GStreamer's payloader packs small ones together): each goes
// on as a picture of its own, with the headers that come before it. After a VOP, the next
// header or VOP start code begins the next picture.
void RtpDepacketizer::emit_vops(const Emit& emit)
{
    const uint8_t* p = picture_.data();
    const size_t n = picture_.size();
    size_t begin = 0;
    bool holds_vop = false;
    for (size_t i = 0; i + 3 < n; ++i)
    {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || !StartsPicture(p[i + 3]))
            continue;
        if (holds_vop)
        {
            emit_vop(p + begin, i - begin, emit);
            begin = i;
        }
        holds_vop = p[i + 3] == 0xB6;
        i += 3;
    }
    emit_vop(p + begin, n - begin, emit);
}

void RtpDepacketizer::emit_vop(const uint8_t* p, size_t n, const Emit& emit)
{
    ++pictures_;
    const bool key = HoldsIntraVop(p, n);
    if (key && !config_.empty() && !HoldsMpeg4Config(p, n))
    {
        keyed_.assign(config_.begin(), config_.end());
        keyed_.insert(keyed_.end(), p, p + n);
        emit(keyed_.data(), keyed_.size(), true);
        return;
    }
    emit(p, n, key);
}
