// FileAnalyzer's seeks in every container: the first frame after set_pos is the key frame at
// or before the target, with its own time, as ffprobe lists the file's key frames.
#include <gtest/gtest.h>

#include <unistd.h>

#include "FileAnalyzer.h"
#include "KitMedia.h"

namespace {

struct SeekClip
{
    const char* name;
    const char* codec;
    const char* raw_format;  // ffmpeg's muxer and demuxer of a raw stream, "" for a container
    int seconds;
    bool bytes_as_stored;  // the frames handed out are the packets as the file holds them
};

// A key frame every 1.2 s (30 frames at 25 fps), so key frames fall between whole seconds.
const int kGop = 30;
const int kFrameMs = 40;

const SeekClip kSeekClips[] = {
    {"seek.mp4", "h264", "", 12, false},     {"seek.mov", "h264", "", 12, false},
    {"seek.mkv", "h264", "", 12, false},     {"seek.ts", "h264", "", 12, true},
    {"seek.flv", "h264", "", 12, false},     {"seek.avi", "h264", "", 12, false},
    {"seek.h264", "h264", "h264", 12, true}, {"seek.265", "h265", "hevc", 12, true},
    {"long.ts", "h264", "", 60, true},
};

// The next frame: its type (-1 at the end), time and bytes.
ReadFrame NextFrame(FileAnalyzer& a)
{
    std::vector<char> buf(2 << 20);
    ReadFrame f{-1, -1, ""};
    int len = 0;
    if (a.read_video_frame(f.type, buf.data(), static_cast<int>(buf.size()), len, f.ts) != 0)
        return {-1, -1, ""};
    f.data.assign(buf.data(), static_cast<size_t>(len));
    return f;
}

class FileAnalyzerSeeks : public ::testing::TestWithParam<SeekClip>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KitMedia::instance().ok());
        const SeekClip& c = GetParam();
        path_ = KitMedia::instance().scratch(c.name);
        if (access(path_.c_str(), F_OK) != 0)
        {
            ClipSpec clip;
            clip.codec = c.codec;
            clip.size = "160x120";
            clip.gop = kGop;
            clip.seconds = c.seconds;
            clip.format = c.raw_format;
            ASSERT_TRUE(MakeClip(path_, clip));
        }
        keys_ = ProbeKeyFrames(path_, c.raw_format);
        ASSERT_EQ(static_cast<size_t>((c.seconds * 25 + kGop - 1) / kGop), keys_.size()) << "ffprobe's key frames";
    }

    std::string path_;
    std::vector<ProbedKeyFrame> keys_;
};

// Start, middle, inside the last GOP, past the end (the last key frame), on a key frame and
// back: each on an analyzer that has read and sought before, and on a fresh one whose first
// call is the seek. The frame after the key frame follows it by one frame time.
TEST_P(FileAnalyzerSeeks, LandOnTheKeyFrameAtOrBeforeTheTargetWithItsTime)
{
    const SeekClip& c = GetParam();
    const int64_t length = c.seconds * 1000;
    const struct
    {
        const char* what;
        int64_t ms;
    } positions[] = {
        {"the middle", length / 2 + 100},
        {"inside the last GOP", length - 300},
        {"the start", 0},
        {"past the end", length + 5000},
        {"a key frame", keys_[3].ms},
        {"just before a key frame", keys_[5].ms - 1},
        {"inside the last GOP again", length - 700},
    };
    FileAnalyzer seeking;
    ASSERT_EQ(0, seeking.open_file(path_));
    for (int i = 0; i < 10; ++i)
        NextFrame(seeking);
    for (const auto& p : positions)
    {
        const ProbedKeyFrame want = KeyFrameAtOrBefore(keys_, p.ms);
        FileAnalyzer fresh;
        ASSERT_EQ(0, fresh.open_file(path_));
        for (FileAnalyzer* a : {&seeking, &fresh})
        {
            SCOPED_TRACE(std::string(c.name) + ", " + p.what + " (" + std::to_string(p.ms) + " ms)" +
                         (a == &fresh ? ", first call" : ", after earlier seeks"));
            ASSERT_EQ(0, a->set_pos(p.ms));
            const ReadFrame first = NextFrame(*a);
            ASSERT_EQ(1, first.type);
            EXPECT_NEAR(static_cast<double>(want.ms), static_cast<double>(first.ts), 1.0);
            if (c.bytes_as_stored)
            {
                EXPECT_EQ(want.crc32, Crc32Hex(first.data)) << "not the key frame of that time";
            }
            const ReadFrame next = NextFrame(*a);
            EXPECT_EQ(2, next.type);
            EXPECT_NEAR(static_cast<double>(first.ts + kFrameMs), static_cast<double>(next.ts), 1.0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SeekClips, FileAnalyzerSeeks, ::testing::ValuesIn(kSeekClips),
                         [](const ::testing::TestParamInfo<SeekClip>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return n;
                         });

}  // namespace
