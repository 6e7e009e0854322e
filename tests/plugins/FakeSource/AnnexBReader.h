// Splits an elementary stream file (H.264 or H.265 Annex B, MPEG-4 Part 2) into the access
// units a stream source delivers one per packet, each with its key-picture flag.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ElementaryCodec
{
    kH264,
    kHevc,
    kMpeg4,
};

struct AccessUnit
{
    std::vector<uint8_t> bytes;  // start codes included
    bool key = false;
};

// Splits `data`; bytes before the first start code are dropped.
std::vector<AccessUnit> SplitAccessUnits(const std::vector<uint8_t>& data, ElementaryCodec codec);

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* data);

// The codec a file name stands for: .h265/.hevc/.265 H.265, .m4v MPEG-4 Part 2, else H.264.
ElementaryCodec CodecOfFileName(const std::string& path);
