#include "../PsMuxer.h"

#include <cstring>

namespace psmux {

namespace {

const uint64_t kMask33 = (uint64_t(1) << 33) - 1;
const uint32_t kProgramMuxRate = 255;
const uint32_t kRateBound = 50000;

// SCR base with extension 0 in the pack header's six bytes ('01' prefix, marker bits).
uint8_t* PutScr(uint8_t* p, uint64_t scr)
{
    scr &= kMask33;
    p[0] = static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03));
    p[1] = static_cast<uint8_t>(scr >> 20);
    p[2] = static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03));
    p[3] = static_cast<uint8_t>(scr >> 5);
    p[4] = static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04);  // extension bits 8..7 are 0
    p[5] = 0x01;                                              // extension 6..0 = 0, marker
    return p + 6;
}

// PTS or DTS in five bytes behind a four-bit prefix ('0011' PTS of a pair, '0001' DTS).
uint8_t* PutTimestamp(uint8_t* p, uint8_t prefix, uint64_t t)
{
    t &= kMask33;
    p[0] = static_cast<uint8_t>((prefix << 4) | ((t >> 29) & 0x0E) | 0x01);
    p[1] = static_cast<uint8_t>(t >> 22);
    p[2] = static_cast<uint8_t>(((t >> 14) & 0xFE) | 0x01);
    p[3] = static_cast<uint8_t>(t >> 7);
    p[4] = static_cast<uint8_t>(((t << 1) & 0xFE) | 0x01);
    return p + 5;
}

uint8_t* PutPackHeader(uint8_t* p, uint64_t scr)
{
    p[0] = 0x00;
    p[1] = 0x00;
    p[2] = 0x01;
    p[3] = 0xBA;
    p = PutScr(p + 4, scr);
    const uint32_t rate = (kProgramMuxRate << 2) | 0x03;  // 22 bits and two marker bits
    p[0] = static_cast<uint8_t>(rate >> 16);
    p[1] = static_cast<uint8_t>(rate >> 8);
    p[2] = static_cast<uint8_t>(rate);
    p[3] = 0xF8;  // five reserved bits, no stuffing
    return p + 4;
}

uint8_t* PutSystemHeader(uint8_t* p)
{
    static const uint8_t kHeader[kSystemHeaderSize] = {
        0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C,
        static_cast<uint8_t>(0x80 | (kRateBound >> 15)), static_cast<uint8_t>(kRateBound >> 7),
        static_cast<uint8_t>(((kRateBound << 1) & 0xFE) | 0x01),
        0x05,  // audio_bound 1, fixed_flag 0, CSPS_flag 1
        0xE1,  // audio lock, video lock, marker, video_bound 1
        0x7F,  // no packet rate restriction, reserved bits
        0xC0, 0xC2, 0x00,  // audio stream: scale 0, size bound 512
        0xE0, 0xE8, 0x00,  // video stream: scale 1, size bound 2048
    };
    std::memcpy(p, kHeader, sizeof(kHeader));
    return p + sizeof(kHeader);
}

uint8_t* PutStreamMap(uint8_t* p, int codec_id)
{
    static const uint8_t kMap[kStreamMapSize] = {0x00, 0x00, 0x01, 0xBC, 0x00, 0x12, 0xE0, 0xFF,
                                                 0x00, 0x00, 0x00, 0x08, 0x90, 0xC0, 0x00, 0x00,
                                                 0x1B, 0xE0, 0x00, 0x00, 0x45, 0xBD, 0xDC, 0xF4};
    std::memcpy(p, kMap, sizeof(kMap));
    p[16] = StreamType(codec_id);
    return p + sizeof(kMap);
}

}  // namespace

bool IsH264(int codec_id)
{
    return codec_id > 25 && codec_id < 29;
}

uint8_t StreamType(int codec_id)
{
    return IsH264(codec_id) ? 0x1B : 0x24;
}

uint16_t MediaVideoFormat(int codec_id)
{
    return static_cast<uint16_t>(IsH264(codec_id) ? 0x0100 : 5);
}

int CodecOfMediaHeader(const uint8_t* header, size_t len)
{
    if (!header || len < 12)
        return 27;
    const uint16_t format = static_cast<uint16_t>(header[10] | (header[11] << 8));
    return format == 5 ? 173 : 27;
}

std::array<uint8_t, kMediaHeaderSize> MediaHeader(int codec_id)
{
    std::array<uint8_t, kMediaHeaderSize> h{};
    std::memcpy(h.data(), "IMKH", 4);
    h[4] = 0x01;
    h[5] = 0x01;
    h[8] = 2;  // program stream
    const uint16_t format = MediaVideoFormat(codec_id);
    h[10] = static_cast<uint8_t>(format);
    h[11] = static_cast<uint8_t>(format >> 8);
    return h;
}

size_t MuxedSize(size_t frame_len, bool key_frame)
{
    const size_t pieces = (frame_len + kMaxPesPayload - 1) / kMaxPesPayload;
    return kPackHeaderSize + (key_frame ? size_t(kSystemHeaderSize) : size_t(0)) + kStreamMapSize + pieces * kPesHeaderSize +
           frame_len;
}

void AppendFrame(std::vector<uint8_t>* out, const uint8_t* frame, size_t len, bool key_frame, int codec_id,
                 uint64_t clock_90k)
{
    const size_t start = out->size();
    out->resize(start + MuxedSize(len, key_frame));
    uint8_t* p = out->data() + start;
    p = PutPackHeader(p, clock_90k);
    if (key_frame)
        p = PutSystemHeader(p);
    p = PutStreamMap(p, codec_id);
    for (size_t done = 0; done < len;)
    {
        const size_t piece = len - done < kMaxPesPayload ? len - done : kMaxPesPayload;
        const size_t pes_length = piece + 13;  // flags, header length and the two timestamps
        p[0] = 0x00;
        p[1] = 0x00;
        p[2] = 0x01;
        p[3] = 0xE0;
        p[4] = static_cast<uint8_t>(pes_length >> 8);
        p[5] = static_cast<uint8_t>(pes_length);
        p[6] = 0x80;
        p[7] = 0xC0;  // PTS and DTS
        p[8] = 10;
        p = PutTimestamp(p + 9, 0x3, clock_90k);
        p = PutTimestamp(p, 0x1, clock_90k);
        std::memcpy(p, frame + done, piece);
        p += piece;
        done += piece;
    }
}

}  // namespace psmux
