// How the fuzz targets of the media code read an input: a mode byte followed by an elementary
// stream, cut into access units as a source delivers them. (QuietMediaLogs.cpp, in their sources,
// keeps FFmpeg and ACE quiet.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "AnnexBReader.h"

// The access units of the bytes after the mode byte (size at least 1), at most `most` of them.
inline std::vector<AccessUnit> UnitsAfterModeByte(const uint8_t* data, size_t size, ElementaryCodec codec, size_t most)
{
    std::vector<uint8_t> stream(data + 1, data + size);
    std::vector<AccessUnit> units = SplitAccessUnits(stream, codec);
    if (units.size() > most)
        units.resize(most);
    return units;
}
