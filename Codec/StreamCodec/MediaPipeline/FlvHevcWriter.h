// H.265 in FLV as this system's FLV streams carry it: video codec id 12 in each tag's flags
// byte, then the packet's Annex-B bytes as they are; no sequence-header tag. FFmpeg's FLV muxer
// knows no H.265, so these bytes are made here. The file header and the onMetaData tag have
// the layout FFmpeg's muxer gives a video-only H.264 stream (only the codec id differs).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FlvHevcWriter
{
public:
    static const int kVideoCodecId = 12;
    // A tag's data size is 24 bits wide; one byte of it is the flags byte.
    static const size_t kMaxPacketBytes = 0xFFFFFF - 1;

    // Appends the 9-byte file header (video only), the first previous-tag size and the
    // onMetaData tag.
    static void AppendHeader(std::vector<uint8_t>* out, int width, int height, int64_t bit_rate);

    // Appends one video tag (frame type 1 for a key frame, else 2) stamped with dts_ms, and its
    // previous-tag size. false, with nothing appended, for an empty or oversized packet, a
    // negative dts or one below the previous packet's (equal is fine, as in FFmpeg's muxer).
    bool append_packet(std::vector<uint8_t>* out, const uint8_t* data, size_t len, bool key, int64_t dts_ms);

private:
    int64_t last_dts_ = 0;
};
