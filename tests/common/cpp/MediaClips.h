// Test media made with ffmpeg at test time (no media files are kept in the tree).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Raw clip of lavfi testsrc2 at 25 fps, no B-frames, a key frame every 25 frames: codec "h264"
// or "h265" (Annex B), "mpeg4" (MPEG-4 Part 2 elementary stream) or "mjpeg"; false when
// ffmpeg fails.
bool MakeStreamFile(const std::string& path, const std::string& codec, const std::string& size,
                    double seconds);

// Decodes a raw file (ffmpeg demuxer `format`) to tightly packed I420; false when ffmpeg fails.
bool DecodeToI420(const std::string& in, const std::string& format, const std::string& out);

// A clip of a lavfi pattern in a container (the muxer follows the file name unless `format`
// names one): no B-frames, a key frame every `gop` frames, optionally with a sine tone as a
// second stream, or as the first one.
struct ClipSpec
{
    std::string codec = "h264";        // or "h265"
    std::string pattern = "testsrc2";  // "testsrc" gives much smaller pictures
    std::string preset;                // the encoder's own default unless named ("ultrafast")
    int kbps = 0;                      // the encoder's own rate control unless set
    std::string size = "320x240";
    int fps = 25;
    int gop = 25;
    double seconds = 2;
    std::string format;
    bool audio = false;
    bool audio_first = false;
};
bool MakeClip(const std::string& path, const ClipSpec& clip);

// A clip of small pictures, NAL units of a few hundred bytes (whose four-byte lengths may begin
// 00 00 01): H.264 of testsrc, encoded ultrafast, or H.265 of testsrc2; a key frame a second.
ClipSpec SmallPicturesClip(const std::string& codec, const std::string& size, int fps, double seconds);

// Video packets (or, with `decode`, decoded frames) of the first video stream as ffprobe
// counts them; -1 when ffprobe fails. `format` forces a demuxer ("h264" for raw files).
int ProbeVideoFrames(const std::string& path, const std::string& format = "", bool decode = false);

// True when ffmpeg decodes every frame of the file without a single error message.
bool DecodesClean(const std::string& path, const std::string& format = "");

// True when `frame` is Annex B: it begins with a start code (00 00 01 or 00 00 00 01; only the
// latter with `long_start_code`) and does not read as four-byte length-prefixed units, which
// may begin the same way (a length of 256 to 511 begins 00 00 01, a length of 1 is 00 00 00 01).
bool IsAnnexBFrame(const std::string& frame, bool long_start_code = false);

// One key frame of a file as ffprobe lists the packets of its first video stream: its time in
// ms from the first key frame (raw streams carry no times: the packet's number over `fps`)
// and the CRC-32 of its bytes as ffprobe hashes them (lower-case hex).
struct ProbedKeyFrame
{
    int64_t ms;
    std::string crc32;
};
// Empty when ffprobe fails. `format` forces a demuxer ("h264" for raw files).
std::vector<ProbedKeyFrame> ProbeKeyFrames(const std::string& path, const std::string& format = "", int fps = 25);
// The key frame at or before `ms` (the first one when none is), as a seek should find it.
ProbedKeyFrame KeyFrameAtOrBefore(const std::vector<ProbedKeyFrame>& keys, int64_t ms);

// The CRC-32 (IEEE 802.3, as zlib and ffprobe compute it) of `bytes`, in lower-case hex.
std::string Crc32Hex(const std::string& bytes);
