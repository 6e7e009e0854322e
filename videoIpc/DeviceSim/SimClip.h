// A clip of a simulated channel: the access units of a raw H.264 or H.265 file, each with its
// picture type, read once and shared by every stream that plays it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devsim {

struct ClipFrame
{
    std::vector<uint8_t> bytes;  // Annex B, parameter sets in front of key frames
    bool key = false;
    char kind = 'P';  // 'I', 'P' or 'B'
};

struct Clip
{
    int codec_id = 27;  // wire codec id: 27 H.264, 173 H.265
    int width = 0;
    int height = 0;
    std::vector<ClipFrame> frames;  // starts with a key frame

    // The key frame at or before `index` (frames 0..n-1).
    size_t key_at_or_before(size_t index) const;
};

// The clip of `path` (cached by path), or null with `error` set.
std::shared_ptr<const Clip> LoadClip(const std::string& path, std::string* error);

}  // namespace devsim
