// Test media made with ffmpeg at test time (no media files are kept in the tree).
#pragma once

#include <string>

// Raw Annex-B clip of lavfi testsrc2 at 25 fps, no B-frames, a key frame every 25 frames.
// codec "h264" or "h265"; false when ffmpeg fails.
bool MakeStreamFile(const std::string& path, const std::string& codec, const std::string& size,
                    double seconds);

// Decodes a raw file (ffmpeg demuxer `format`) to tightly packed I420; false when ffmpeg fails.
bool DecodeToI420(const std::string& in, const std::string& format, const std::string& out);
