// The 1024-byte header in front of every picture on the frame port (little-endian).
#pragma once

#include <cstdint>
#include <cstring>

#include "Utils/StreamRecords.h"

struct FrameChunkHeader
{
    enum
    {
        kSize = 1024,
        kChunkSizeOffset = 0,      // int32: kSize + picture bytes
        kStreamHeaderOffset = 8,   // StreamHeader1: magic, width and height
        kWidthOffset = kStreamHeaderOffset + StreamHeader1::kWidthOffset,    // 184
        kHeightOffset = kStreamHeaderOffset + StreamHeader1::kHeightOffset,  // 188
        kRecordLengthOffset = 268,  // int32: recording length, recorded sessions only
        kRecordPosOffset = 272,     // int32: playback position, recorded sessions only
    };

    static void Fill(char* dst, int32_t picture_bytes, int32_t width, int32_t height, int32_t record_length,
                     int32_t record_pos)
    {
        std::memset(dst, 0, kSize);
        Put(dst, kChunkSizeOffset, kSize + picture_bytes);
        std::memcpy(dst + kStreamHeaderOffset, StreamHeader1::kMagic, StreamHeader1::kMagicLength);
        Put(dst, kWidthOffset, width);
        Put(dst, kHeightOffset, height);
        Put(dst, kRecordLengthOffset, record_length);
        Put(dst, kRecordPosOffset, record_pos);
    }

    static void Put(char* dst, int offset, int32_t value) { std::memcpy(dst + offset, &value, sizeof(value)); }
};
