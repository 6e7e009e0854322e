// FileEncoder: Annex B frames as a source delivers them, into the containers ffmpeg then reads;
// the picture size comes from the stream, the caller's bytes are never changed.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "FileAnalyzer.h"
#include "FileEncoder.h"
#include "KitMedia.h"
#include "Utils/CodecSink.h"

namespace {

const std::vector<ReadFrame>& SourceFrames()
{
    static std::vector<ReadFrame> frames;
    if (frames.empty())
    {
        FileAnalyzer a;
        if (a.open_file(KitMedia::instance().path("clip.264")) == 0)
        {
            std::vector<char> buf(2 << 20);
            int type = 0, len = 0;
            int64_t ts = 0;
            while (a.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0)
                frames.push_back({type, ts, std::string(buf.data(), static_cast<size_t>(len))});
        }
    }
    return frames;
}

// Writes the frames; false at the first call that fails.
bool Feed(FileEncoder& e, const std::vector<ReadFrame>& frames, int64_t t0 = 0)
{
    for (const ReadFrame& f : frames)
    {
        std::string copy = f.data;
        if (e.input_package(&copy[0], static_cast<int>(copy.size()), f.type, f.ts + t0) != 0)
            return false;
        if (copy != f.data)
            return false;  // the caller's buffer must come back as it was
    }
    return true;
}

// The first line ffprobe prints (MPEG-TS repeats its streams under their program).
std::string Probe(const std::string& path, const std::string& entries)
{
    const std::string out = CommandOutput("ffprobe -v error -select_streams v:0 -show_entries " + entries + " -of csv=p=0 " +
                         ShellQuote(path));
    return out.substr(0, out.find('\n') + 1);
}

std::vector<double> PacketTimes(const std::string& path)
{
    std::vector<double> out;
    std::istringstream in(CommandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " +
                                        ShellQuote(path)));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "N/A")
            out.push_back(std::stod(line));
    return out;
}

class FileEncoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(KitMedia::instance().ok());
        ASSERT_EQ(static_cast<size_t>(kClipFrames), SourceFrames().size());
    }
    std::string file(const std::string& name) { return dir_.file(name); }
    TempDir dir_{"file_encoder"};
};

// Every container: all frames, the stream's own size, and a clean decode.
TEST_F(FileEncoderTest, WritesEveryContainerThatFfmpegReadsBack)
{
    for (const char* name : {"out.mp4", "out.flv", "out.ts", "out.avi", "OUT.FLV", "out.mkv"})
    {
        FileEncoder e;
        ASSERT_EQ(0, e.open_file(file(name), nullptr, 0));
        ASSERT_TRUE(Feed(e, SourceFrames())) << name;
        ASSERT_EQ(0, e.close_file()) << name;
        EXPECT_EQ(kClipFrames, ProbeVideoFrames(file(name))) << name;
        EXPECT_EQ(kClipFrames, ProbeVideoFrames(file(name), "", true)) << name;
        EXPECT_EQ("320,240\n", Probe(file(name), "stream=width,height")) << name;
        EXPECT_TRUE(DecodesClean(file(name))) << name;
    }
}

TEST_F(FileEncoderTest, TheEndingChoosesTheContainer)
{
    const struct
    {
        const char* path;
        int container;
    } cases[] = {{"a.flv", 2}, {"a.FLV", 2}, {"a.mp4", 1}, {"a.avi", 3}, {"a.ts", 4}, {"a.ps", 5},
                 {"a.vmv", 6}, {"a.b.Mp4", 1}};
    for (const auto& c : cases)
    {
        FileEncoder e;
        e.open_file(file("x.flv"), nullptr, 0);
        EXPECT_EQ(2, e.container());
        FileEncoder fresh;
        fresh.open_file(file(c.path), nullptr, 0);
        EXPECT_EQ(c.container, fresh.container()) << c.path;
    }
    FileEncoder no_dot;
    no_dot.open_file(file("nodot"), nullptr, 0);
    EXPECT_EQ(1, no_dot.container());
}

// Frames before the first key frame are dropped; the first key frame opens the file.
TEST_F(FileEncoderTest, FramesBeforeTheFirstKeyFrameAreDropped)
{
    std::vector<ReadFrame> frames(SourceFrames().begin() + 1, SourceFrames().end());  // 24 frames, then keys
    FileEncoder e;
    ASSERT_EQ(0, e.open_file(file("late.mp4"), nullptr, 0));
    ASSERT_TRUE(Feed(e, frames));
    ASSERT_EQ(0, e.close_file());
    EXPECT_EQ(kClipFrames - 25, ProbeVideoFrames(file("late.mp4"), "", true));
    EXPECT_TRUE(DecodesClean(file("late.mp4")));
}

TEST_F(FileEncoderTest, TimestampsFollowTheRateOrTheCallerAndAlwaysRise)
{
    std::vector<ReadFrame> frames(SourceFrames().begin(), SourceFrames().begin() + 10);
    {
        FileEncoder e;
        ASSERT_EQ(0, e.open_file(file("rate.flv"), nullptr, 0));
        e.refresh_rate(25);
        ASSERT_TRUE(Feed(e, frames, 123456));
        e.close_file();
        const std::vector<double> t = PacketTimes(file("rate.flv"));
        ASSERT_EQ(10u, t.size());
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_NEAR(0.04 * static_cast<double>(i + 1), t[i], 0.0011) << i;
    }
    {
        FrameInfo info = {};
        info.frame_rate = 30;
        FileEncoder e;
        ASSERT_EQ(0, e.open_file(file("header.flv"), reinterpret_cast<char*>(&info), sizeof(info)));
        EXPECT_EQ(30, e.fps());
        ASSERT_TRUE(Feed(e, frames));
        e.close_file();
        const std::vector<double> t = PacketTimes(file("header.flv"));
        ASSERT_EQ(10u, t.size());
        EXPECT_NEAR(0.033, t[1] - t[0], 0.0011);
    }
    {
        // The caller's times, where equal or falling ones become the previous plus one tick.
        for (ReadFrame& f : frames)
            f.ts = 1000;
        FileEncoder e;
        ASSERT_EQ(0, e.open_file(file("same.flv"), nullptr, 0));
        ASSERT_TRUE(Feed(e, frames));
        e.close_file();
        const std::vector<double> t = PacketTimes(file("same.flv"));
        ASSERT_EQ(10u, t.size());
        for (size_t i = 1; i < t.size(); ++i)
            EXPECT_NEAR(0.001, t[i] - t[i - 1], 0.0001) << i;
    }
}

TEST_F(FileEncoderTest, RefreshRateIsClamped)
{
    FileEncoder e;
    e.refresh_rate(0);
    EXPECT_EQ(1, e.fps());
    e.refresh_rate(500);
    EXPECT_EQ(100, e.fps());
    e.refresh_rate(-3);
    EXPECT_EQ(1, e.fps());
}

// An output that cannot be made fails at the first key frame and every call after it.
TEST_F(FileEncoderTest, AFailedOpenOrWriteIsReportedFromThenOn)
{
    const std::vector<ReadFrame>& frames = SourceFrames();
    ASSERT_TRUE(RunCommand("ln -s /dev/full " + ShellQuote(file("full.flv"))));
    for (const std::string& path : {file("no_such_folder/a.mp4"), file("unknown.vmv"), file("full.flv")})
    {
        FileEncoder e;
        ASSERT_EQ(0, e.open_file(path, nullptr, 0)) << "nothing is opened yet: " << path;
        // The muxer's buffer holds a few hundred kilobytes: a full disk shows within a few loops.
        int first_failure = -1;
        for (size_t i = 0; i < 10 * frames.size() && first_failure < 0; ++i)
        {
            const ReadFrame& f = frames[i % frames.size()];
            std::string copy = f.data;
            if (e.input_package(&copy[0], static_cast<int>(copy.size()), f.type, static_cast<int64_t>(i) * 40) == -1)
                first_failure = static_cast<int>(i);
        }
        ASSERT_GE(first_failure, 0) << path;
        std::string copy = frames[60].data;
        EXPECT_EQ(-1, e.input_package(&copy[0], static_cast<int>(copy.size()), 1, 0)) << path;
    }
}

}  // namespace
