// MPEG-2 program stream writer for one video stream, the form Hikvision devices and players
// speak: per frame a pack header, a system header before key frames, the program stream map
// and the frame in PES packets of at most 1300 payload bytes. Also the 40-byte media header
// those players are opened with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace psmux {

enum : size_t
{
    kPackHeaderSize = 14,
    kSystemHeaderSize = 18,
    kStreamMapSize = 24,
    kPesHeaderSize = 19,
    kMaxPesPayload = 1300,
    kMediaHeaderSize = 40,
};

// Stream type of the map and video format of the media header by wire codec id: H.264 for
// 26, 27 and 28 (the id differs from 27 by less than 2), H.265 for every other id.
bool IsH264(int codec_id);
uint8_t StreamType(int codec_id);       // 0x1B or 0x24
uint16_t MediaVideoFormat(int codec_id);  // 0x0100 or 5

// The wire codec id a media header's video format at offset 10 names: 173 for 5, else 27.
int CodecOfMediaHeader(const uint8_t* header, size_t len);

std::array<uint8_t, kMediaHeaderSize> MediaHeader(int codec_id);

// Exact size of one muxed frame.
size_t MuxedSize(size_t frame_len, bool key_frame);

// Appends one frame. clock_90k is the frame's time in 90 kHz units (33 bits are kept): the
// pack's SCR, and the PES packets' PTS and DTS (equal: the streams carry no reordering).
void AppendFrame(std::vector<uint8_t>* out, const uint8_t* frame, size_t len, bool key_frame, int codec_id,
                 uint64_t clock_90k);

}  // namespace psmux
