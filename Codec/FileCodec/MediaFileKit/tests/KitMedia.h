// Media for the file kit's tests, made once per test program with ffmpeg in a temporary folder,
// and small helpers to read a whole file through an analyzer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MediaClips.h"
#include "TestSupport.h"

struct KitClip
{
    const char* name;      // file name in the media folder
    const char* format;    // ffmpeg demuxer for ffprobe ("" for the container's own)
    int wire_codec;        // 27 H.264, 173 H.265
    bool timestamps;       // false for raw elementary streams
};

// The clips: every container the analyzer is tested on, 6 s of 320x240 at 25 fps, a key frame
// every second.
const std::vector<KitClip>& KitClips();
const KitClip& KitClipNamed(const std::string& name);

// The folder the clips are in: MEDIAFILEKIT_TEST_MEDIA, made by the first test program that
// needs it (the others wait for it under a lock); ok() is false when ffmpeg failed. Scratch
// files go to a folder of the test program's own.
class KitMedia
{
public:
    static KitMedia& instance();
    bool ok() const { return ok_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string scratch(const std::string& name) const { return scratch_.file(name); }

private:
    KitMedia();
    bool make_clips() const;
    std::string dir_;
    TempDir scratch_;
    bool ok_ = false;
};

enum { kClipFrames = 150, kClipMs = 6000, kClipWidth = 320, kClipHeight = 240 };

struct ReadFrame
{
    int type;
    int64_t ts;
    std::string data;
};

// True when `data` is an Annex B frame (IsAnnexBFrame: a start code, and not length-prefixed).
bool IsAnnexB(const std::string& data);
// The H.264/H.265 NAL unit types in an Annex B frame.
std::vector<int> NalTypes(const std::string& data, int wire_codec);
// True when the frame holds an IDR picture (H.264 type 5, H.265 types 16 to 21).
bool HoldsIdr(const std::string& data, int wire_codec);
// Writes the frames back to back.
bool WriteFrames(const std::vector<ReadFrame>& frames, const std::string& path);
