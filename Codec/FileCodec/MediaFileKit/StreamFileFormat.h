// The stream file of our own ("ZQ-STREAM-FILE"): a 4096-byte header block that starts with
// the stream's StreamHeader1, then one 32-byte record per frame, each followed by the frame's
// bytes exactly as the source delivered them. Little-endian, no index, no trailer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zqfile {

enum : int64_t
{
    kHeaderBlockSize = 4096,
    kRecordSize = 32,
    // One bound for every writer and reader: a record's payload is below 2 MiB. The readers'
    // scan window is 2 MiB, so every record that may be written fits one window.
    kMaxPayload = 0x200000,
    kScanWindow = 0x200000,
};

static const char kRecordTag[8] = {'Z', 'Q', '-', 'V', 'I', 'D', 'E', 'O'};

#pragma pack(push, 1)
struct StreamFrameRecord
{
    char tag[8];
    int32_t length;
    int16_t frame_type_lo;
    int16_t frame_type_hi;
    int32_t rel_time_ms;
    int32_t abs_time_s;
    int32_t frame_index;
    int32_t prev_length;
};
#pragma pack(pop)
static_assert(sizeof(StreamFrameRecord) == kRecordSize, "the record is 32 bytes");

inline bool HasTag(const StreamFrameRecord& r) { return std::memcmp(r.tag, kRecordTag, sizeof(kRecordTag)) == 0; }

// A length every reader accepts (negative lengths never are).
inline bool LengthInBounds(int32_t length) { return length >= 0 && length < kMaxPayload; }

// The tag, a length in bounds and a frame type of 0..99: what every scan takes for a record.
inline bool IsPlausible(const StreamFrameRecord& r)
{
    return HasTag(r) && LengthInBounds(r.length) && r.frame_type_lo >= 0 && r.frame_type_lo <= 99;
}

inline bool IsKeyFrame(const StreamFrameRecord& r) { return r.frame_type_lo == 1; }

inline int32_t FrameTypeOf(const StreamFrameRecord& r)
{
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(r.frame_type_hi)) << 16) |
                                static_cast<uint16_t>(r.frame_type_lo));
}

// The record at `data + at` (no alignment needed).
inline StreamFrameRecord RecordAt(const uint8_t* data, size_t at)
{
    StreamFrameRecord r;
    std::memcpy(&r, data + at, sizeof(r));
    return r;
}

// First offset i (from `from`, with i + 32 <= n) of a plausible record in `data`; n when none.
size_t FindPlausibleRecord(const uint8_t* data, size_t n, size_t from = 0);

}  // namespace zqfile
