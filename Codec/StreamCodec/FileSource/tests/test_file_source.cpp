// FileSource from the staged tree, through the plug-in manager, as MediaPipeline's player
// drives it: media files made by ffmpeg, played as recorded video with pause, resume and seek.
#include <gtest/gtest.h>

#include <fstream>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "MediaClips.h"
#include "PacketCollector.h"
#include "TestSupport.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

const int kFrames = 150;  // 6 s at 25 fps, a key frame every second
// A folder name as a page escapes it in a file:// URL: a blank and two-byte UTF-8 letters.
const char* const kEscapedFolder = "dir with space \xc3\xa9t\xc3\xa9";
const char* const kEscapedFolderInUrl = "dir%20with%20space%20%C3%A9t%C3%A9";

// Protocol and path are enough here; the other fields keep their defaults.
StreamOpenParam FileRequest(const std::string& path)
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_STANDARD_FILE;
    r.url = path;
    return r;
}

// The frame type alone would not show that the packet is empty, so the data is checked as well.
bool IsKeepAlive(const CollectedPacket& p)
{
    return p.info.frame_type == kFrameNoData && p.data.empty();
}

size_t KeepAlives(const std::vector<CollectedPacket>& packets)
{
    size_t n = 0;
    for (const CollectedPacket& p : packets)
        n += IsKeepAlive(p) ? 1 : 0;
    return n;
}

// The frames from the first one after `from` on.
std::vector<CollectedPacket> FramesFrom(const std::vector<CollectedPacket>& packets, size_t from)
{
    // The index counts packets, not frames. Keep-alives and the header are dropped, so out[0] is
    // the first real frame at or after it.
    std::vector<CollectedPacket> out;
    for (size_t i = from; i < packets.size(); ++i)
        if (!packets[i].data.empty() && !StreamHeader1::IsHeader(packets[i].data.data(), static_cast<int>(packets[i].data.size())))
            out.push_back(packets[i]);
    return out;
}

class FileSourceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("file_source");
        ZQACE_Logging_Strategy::instance()->open_log(dir_->file("test.log").c_str(), "FileSourceTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        ClipSpec clip;
        clip.seconds = 6;
        ClipSpec hevc;
        hevc.codec = "h265";
        hevc.format = "hevc";
        ClipSpec audio;
        audio.audio = true;
        // 12 s with a key frame every 1.2 s, in a container without an index and as a raw stream.
        ClipSpec seek_ts;
        seek_ts.size = "160x120";
        seek_ts.gop = 30;
        seek_ts.seconds = 12;
        ClipSpec seek_raw = seek_ts;
        seek_raw.format = "h264";
        ok_ = MakeClip(dir_->file("clip.mp4"), clip) && MakeClip(dir_->file("clip.265"), hevc) &&
              MakeClip(dir_->file("av.mp4"), audio) && MakeClip(dir_->file("seek.ts"), seek_ts) &&
              MakeClip(dir_->file("seek.h264"), seek_raw) &&
              RunCommand("mkdir -p " + ShellQuote(dir_->file(kEscapedFolder)) + " && cp " +
                         ShellQuote(dir_->file("clip.mp4")) + " " + ShellQuote(dir_->file(kEscapedFolder))) &&
              RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(dir_->file("av.mp4")) + " -map 0:a -c copy " +
                         ShellQuote(dir_->file("audio.m4a")));
        static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
        ok_ = ok_ && loader.LoadPluginFiles(L"/private/Codec/FileCodec/MediaFileKit", L"MediaFileKit", 0, 1) > 0 &&
              loader.LoadPluginFiles(L"/private/Codec/StreamCodec/StreamAdapter/FileSource", L"FileSource", 0, 1) > 0;
    }

    static void TearDownTestSuite()
    {
        ZQACE_Logging_Strategy::instance()->flush(5000);
        delete dir_;
        dir_ = nullptr;
    }

    // A fatal failure here skips the test body, so a broken clip or plug-in load shows up as a
    // setup failure in each test.
    void SetUp() override { ASSERT_TRUE(ok_); }

    // Sets the sink before returning, since the reader takes the pointer at record_play. A failed
    // create gives a null pointer, which the caller has to check.
    static XComPtr<Ix_StreamProtocolAdapter> Source(ICodecSink* sink)
    {
        XComPtr<Ix_StreamProtocolAdapter> s;
        s.create(ClassId(clsid::kStreamProtocolAdapterFile));
        if (s)
            s->set_callback(sink);
        return s;
    }

    static TempDir* dir_;
    static bool ok_;
};

TempDir* FileSourceTest::dir_ = nullptr;
bool FileSourceTest::ok_ = false;

// The header, then every frame of the file with its type and its time from the first frame,
// then keep-alives that go on at the pause rate while the stream stays open.
TEST_F(FileSourceTest, PlaysTheHeaderAndEveryFrameThenKeepsTheStreamAlive)
{
    // Declared before the source, so that it is destroyed after the reader thread has ended.
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_TRUE(source);
    ASSERT_EQ(0, source->record_play(FileRequest(dir_->file("clip.mp4")), RecordQueryParam()));
    // Keep-alives without a pause come only after the last frame, so three of them show that the
    // reader is idling at the end.
    ASSERT_TRUE(sink.wait_until([](const std::vector<CollectedPacket>& p) { return KeepAlives(p) >= 3; }, 20000));
    const uint64_t end_seen = NowMs();
    const size_t at_end = sink.count();
    usleep(1000 * 1000);
    // One keep-alive per 100 ms gives about 10 in this second. The bounds of 5 and 12 leave room
    // for a busy machine.
    const size_t per_second = sink.count() - at_end;
    EXPECT_GE(per_second, 5u);
    EXPECT_LE(per_second, 12u) << "at the end of the file keep-alives come every 100 ms";
    EXPECT_GE(NowMs() - end_seen, 1000u);
    EXPECT_EQ(6000, source->record_getlength());
    EXPECT_EQ(0, source->record_stop());
    EXPECT_EQ(0, source->record_stop()) << "a second stop is a no-op";

    const std::vector<CollectedPacket> p = sink.packets();
    // One header and 150 frames make 151 packets; one more is needed to have a keep-alive to
    // check.
    ASSERT_GT(p.size(), static_cast<size_t>(kFrames + 1));
    ASSERT_EQ(256u, p[0].data.size());
    EXPECT_TRUE(StreamHeader1::IsHeader(p[0].data.data(), 256));
    EXPECT_EQ(kWireCodecH264, StreamHeader1::ReadInt(p[0].data.data(), StreamHeader1::kCodecOffset));
    // The header packet carries no type, time or size, so its whole info has to be zero bytes.
    const FrameInfo zero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &p[0].info, sizeof(zero)));
    std::string dump;
    for (int i = 0; i < kFrames; ++i)
    {
        // Skips the header at index 0: frame i is packet i + 1.
        const CollectedPacket& f = p[static_cast<size_t>(i) + 1];
        ASSERT_FALSE(f.data.empty()) << i;
        EXPECT_EQ(1, f.kind);
        // A key frame opens each second: frames 0, 25, 50 and so on are type 1, the others type 2.
        EXPECT_EQ(i % 25 == 0 ? 1 : 2, f.info.frame_type) << i;
        // At 25 fps a frame lasts 40 ms, so frame 25 is at 1000 and the last one, 149, at 5960.
        EXPECT_EQ(i * 40, f.info.timestamp) << i;
        // The source fills in only type and time; the remaining fields stay 0.
        EXPECT_EQ(0, f.info.frame_rate);
        EXPECT_EQ(0, f.info.width);
        dump += f.data;
    }
    for (size_t i = kFrames + 1; i < p.size(); ++i)
    {
        ASSERT_TRUE(IsKeepAlive(p[i])) << i;
        // 149 * 40 = 5960, the time of the last frame delivered.
        EXPECT_EQ((kFrames - 1) * 40, p[i].info.timestamp) << "keep-alives carry the last time";
    }
    // The payloads joined together have to form a playable raw H.264 stream. The temporary
    // ofstream closes the file at the end of this statement, before the probe reads it.
    std::ofstream(dir_->file("dump.h264"), std::ios::binary) << dump;
    EXPECT_EQ(kFrames, ProbeVideoFrames(dir_->file("dump.h264"), "h264", true));
    EXPECT_TRUE(DecodesClean(dir_->file("dump.h264"), "h264"));
}

TEST_F(FileSourceTest, RawH265FilesCarryTheirCodecInTheHeader)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_EQ(0, source->record_play(FileRequest(dir_->file("clip.265")), RecordQueryParam()));
    // One keep-alive is enough to know that the file has been read to its end.
    ASSERT_TRUE(sink.wait_until([](const std::vector<CollectedPacket>& p) { return KeepAlives(p) >= 1; }, 20000));
    source->record_stop();
    const std::vector<CollectedPacket> p = sink.packets();
    EXPECT_EQ(kWireCodecHevc, StreamHeader1::ReadInt(p[0].data.data(), StreamHeader1::kCodecOffset));
    EXPECT_EQ(50u, FrameCount(p));
    // The last packet is a keep-alive with the time of the fiftieth frame: 49 * 40 = 1960.
    EXPECT_EQ(1960, p.back().info.timestamp);
}

// MPEG-4 Part 2 in MP4 keeps its configuration (the VOL header) in the container: the frames go
// out with it in front of every key frame, under codec id 13, so a decoder can start at any.
TEST_F(FileSourceTest, Mpeg4FilesCarryTheirCodecAndKeyFramesThatDecodeAlone)
{
    const std::string mp4 = dir_->file("mpeg4.mp4");
    ASSERT_TRUE(
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -t 2 -c:v mpeg4 "
                   "-g 25 -bf 0 " +
                   ShellQuote(mp4)));
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_EQ(0, source->record_play(FileRequest(mp4), RecordQueryParam()));
    ASSERT_TRUE(sink.wait_until([](const std::vector<CollectedPacket>& p) { return KeepAlives(p) >= 1; }, 20000));
    source->record_stop();
    const std::vector<CollectedPacket> p = sink.packets();
    EXPECT_EQ(kWireCodecMpeg4Old, StreamHeader1::ReadInt(p[0].data.data(), StreamHeader1::kCodecOffset));
    const std::vector<CollectedPacket> frames = FramesFrom(p, 1);
    ASSERT_EQ(static_cast<size_t>(ProbeVideoFrames(mp4)), frames.size());
    std::string all, from_second_key;
    int keys = 0;
    for (const CollectedPacket& f : frames)
    {
        keys += f.info.frame_type == kFrameKey ? 1 : 0;
        all += f.data;
        if (keys == 2)
            from_second_key += f.data;
    }
    ASSERT_EQ(2, keys);
    std::ofstream(dir_->file("all.m4v"), std::ios::binary) << all;
    std::ofstream(dir_->file("second.m4v"), std::ios::binary) << from_second_key;
    EXPECT_EQ(50, ProbeVideoFrames(dir_->file("all.m4v"), "m4v", true));
    EXPECT_TRUE(DecodesClean(dir_->file("all.m4v"), "m4v"));
    EXPECT_EQ(25, ProbeVideoFrames(dir_->file("second.m4v"), "m4v", true));
    EXPECT_TRUE(DecodesClean(dir_->file("second.m4v"), "m4v"));
}

// A file whose video no decoder here takes is refused with one line naming the codec; FFmpeg's
// number of rawvideo (13) is MPEG-4's in the stream header's numbering, so it goes unnamed.
TEST_F(FileSourceTest, FilesOfACodecNothingHereDecodesAreRefusedWithItsName)
{
    const struct
    {
        const char* name;
        const char* encode;
        const char* codec;
    } cases[] = {
        {"vp9.webm", "-c:v libvpx-vp9 -deadline realtime", "vp9"},
        {"mjpeg.mkv", "-c:v mjpeg -pix_fmt yuvj420p", "mjpeg"},
        {"raw.avi", "-c:v rawvideo -pix_fmt yuv420p", "unknown"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = dir_->file(c.name);
        ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 1 " +
                               std::string(c.encode) + " " + ShellQuote(path)));
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        EXPECT_EQ(-1, source->record_play(FileRequest(path), RecordQueryParam()));
        EXPECT_EQ(-1, source->record_getlength()) << "no task";
        EXPECT_EQ(0u, sink.count());
        ZQACE_Logging_Strategy::instance()->flush(5000);
        const std::string line = path + " refused: its video codec (" + c.codec + ") is not one this system decodes";
        const std::string log = ReadFileBytes(dir_->file("test.log"));
        const size_t at = log.find(line);
        EXPECT_NE(std::string::npos, at) << log;
        EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << "one line a refusal";
    }
}

// Files of small pictures (NAL units of a few hundred bytes): every picture decodes, as many as
// ffprobe counts in the file.
TEST_F(FileSourceTest, EveryPictureOfAFileOfSmallPicturesDecodes)
{
    const struct
    {
        const char* name;
        const char* codec;
        double seconds;
    } cases[] = {
        {"small60.mp4", "h264", 3},
        {"small60_hevc.mp4", "h265", 5},
    };
    for (const auto& c : cases)
    {
        const ClipSpec clip = SmallPicturesClip(c.codec, "320x240", 60, c.seconds);
        const std::string path = dir_->file(c.name);
        ASSERT_TRUE(MakeClip(path, clip)) << c.name;
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        ASSERT_EQ(0, source->record_play(FileRequest(path), RecordQueryParam())) << c.name;
        ASSERT_TRUE(sink.wait_until([](const std::vector<CollectedPacket>& p) { return KeepAlives(p) >= 1; }, 20000));
        source->record_stop();
        const std::string dump = path + ".es";
        std::ofstream out(dump, std::ios::binary);
        for (const CollectedPacket& f : FramesFrom(sink.packets(), 0))
            out << f.data;
        out.close();
        const char* es = clip.codec == "h265" ? "hevc" : "h264";
        EXPECT_EQ(ProbeVideoFrames(path), ProbeVideoFrames(dump, es, true)) << c.name;
        EXPECT_TRUE(DecodesClean(dump, es)) << c.name;
    }
}

// Paused: only keep-alives, one every 100 ms; resumed: the frames go on where they stopped.
TEST_F(FileSourceTest, PauseSendsKeepAlivesAndResumeGoesOn)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_EQ(0, source->record_play(FileRequest(dir_->file("clip.mp4")), RecordQueryParam()));
    ASSERT_TRUE(sink.wait_for_count(20, 10000));
    ASSERT_EQ(0, source->record_pause());
    // The reader sees the pause only between two frames, so a frame already being read may still
    // arrive. This wait keeps it out of the count.
    usleep(100 * 1000);
    const size_t paused_at = sink.count();
    usleep(1000 * 1000);
    const std::vector<CollectedPacket> during = sink.packets();
    // About 10 are expected in one second at 100 ms each.
    const size_t n = during.size() - paused_at;
    EXPECT_GE(n, 5u) << "one every 100 ms";
    EXPECT_LE(n, 11u);
    for (size_t i = paused_at; i < during.size(); ++i)
    {
        EXPECT_TRUE(IsKeepAlive(during[i])) << i;
        // Keep-alives of a pause carry time 0, unlike those at the end of the file, which repeat
        // the last frame's time.
        EXPECT_EQ(0, during[i].info.timestamp);
    }
    const std::vector<CollectedPacket> before = FramesFrom(during, 0);
    ASSERT_EQ(0, source->record_resume());
    // Asks for more than five further frames, so the comparison below has frames from after the
    // resume.
    ASSERT_TRUE(sink.wait_until([&](const std::vector<CollectedPacket>& p) { return FrameCount(p) > before.size() + 5; }, 10000));
    // Starts where the paused snapshot ended, so its first frame is the first one after the
    // resume.
    const std::vector<CollectedPacket> after = FramesFrom(sink.packets(), during.size());
    ASSERT_FALSE(after.empty());
    // Adjacent frames are 40 ms apart; a larger step would mean that a frame was read but not
    // delivered.
    EXPECT_EQ(before.back().info.timestamp + 40, after.front().info.timestamp) << "no frame lost over the pause";
}

// A seek: the next frame is the key frame for the target; the position follows within ten
// packets.
TEST_F(FileSourceTest, SeekGoesToTheKeyFrameOfTheTarget)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_EQ(0, source->record_play(FileRequest(dir_->file("clip.mp4")), RecordQueryParam()));
    ASSERT_TRUE(sink.wait_for_count(15, 10000));
    // A jump forward, a jump back, and a target between two key frames: 3500 / 1000 * 1000 = 3000,
    // the key frame before it.
    for (int target : {4000, 1000, 3500})
    {
        source->record_pause();
        // Lets the reader settle into the pause before mark is taken, so each frame after mark was
        // read after the seek.
        usleep(150 * 1000);
        const size_t mark = sink.count();
        ASSERT_EQ(0, source->record_setpos(target));
        source->record_resume();
        // Twelve frames span a refresh of the position whatever the pass counter was at the seek,
        // because one falls on every tenth pass.
        ASSERT_TRUE(sink.wait_until([&](const std::vector<CollectedPacket>& p) { return FramesFrom(p, mark).size() >= 12; }, 10000));
        const std::vector<CollectedPacket> after = FramesFrom(sink.packets(), mark);
        EXPECT_EQ(1, after[0].info.frame_type) << target;
        EXPECT_EQ(target / 1000 * 1000, after[0].info.timestamp) << target;
        EXPECT_TRUE(WaitUntil([&] { return source->record_getpos() >= target / 1000 * 1000; }, 2000)) << target;
        // After the jump from 4000 back to 1000 the old position would already pass the check
        // above; this upper bound shows that it really moved.
        EXPECT_LT(source->record_getpos(), target / 1000 * 1000 + 1000);
    }
}

// Seeks while the file plays, into the last GOP, past the end (the last key frame), back to the
// start and into the middle, in MPEG-TS and in a raw stream: the next frame is the key frame
// at or before the target as ffprobe lists it (same bytes, same time), and the frames go on
// from there, one frame time apart, instead of the old picture's keep-alives.
TEST_F(FileSourceTest, SeeksGoOnFromTheKeyFrameAtOrBeforeTheTarget)
{
    for (const char* name : {"seek.ts", "seek.h264"})
    {
        const std::string path = dir_->file(name);
        const std::vector<ProbedKeyFrame> keys = ProbeKeyFrames(path, name == std::string("seek.h264") ? "h264" : "");
        ASSERT_EQ(10u, keys.size()) << name;
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        ASSERT_EQ(0, source->record_play(FileRequest(path), RecordQueryParam()));
        ASSERT_TRUE(sink.wait_for_count(15, 10000));
        for (int target : {11700, 20000, 0, 6100, 11300})
        {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(target));
            const ProbedKeyFrame want = KeyFrameAtOrBefore(keys, target);
            ASSERT_EQ(0, source->record_pause());
            // The first keep-alive after the pause: the reader waits, no frame is on its way.
            const size_t alive = KeepAlives(sink.packets());
            ASSERT_TRUE(
                sink.wait_until([&](const std::vector<CollectedPacket>& p) { return KeepAlives(p) > alive; }, 5000));
            const size_t mark = sink.count();
            ASSERT_EQ(0, source->record_setpos(target));
            ASSERT_EQ(0, source->record_resume());
            ASSERT_TRUE(
                sink.wait_until([&](const std::vector<CollectedPacket>& p) { return FramesFrom(p, mark).size() >= 8; },
                                10000));
            const std::vector<CollectedPacket> after = FramesFrom(sink.packets(), mark);
            EXPECT_EQ(1, after[0].info.frame_type);
            EXPECT_EQ(want.ms, after[0].info.timestamp);
            EXPECT_EQ(want.crc32, Crc32Hex(after[0].data));
            for (size_t i = 1; i < 8; ++i)
                EXPECT_EQ(want.ms + 40 * static_cast<int64_t>(i), after[i].info.timestamp) << i;
        }
        EXPECT_EQ(0, source->record_stop());
    }
}

// A file:// URL as a page builds it from a path: percent escapes (a blank, UTF-8 letters) are
// decoded, "localhost" is this machine; a plain path is taken as it stands. Another host, an
// escaped NUL, or an escape in a plain path names no file here.
TEST_F(FileSourceTest, FileUrlsWithPercentEscapesOpen)
{
    const std::string escaped = dir_->path() + "/" + kEscapedFolderInUrl + "/clip.mp4";
    const std::string lower = dir_->path() + "/dir%20with%20space%20%c3%a9t%c3%a9/clip.mp4";
    const struct
    {
        std::string url;
        int result;
    } cases[] = {
        {"file://" + escaped, 0},
        {"file://localhost" + escaped, 0},
        {"FILE://" + lower, 0},
        {dir_->file(kEscapedFolder) + "/clip.mp4", 0},
        {escaped, -1},
        {"file://otherhost" + escaped, -1},
        {"file://" + dir_->path() + "/clip.mp4%00.txt", -1},
        {"file://", -1},
        {"file:///", -1},
    };
    for (const auto& c : cases)
    {
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        ASSERT_TRUE(source);
        EXPECT_EQ(c.result, source->record_play(FileRequest(c.url), RecordQueryParam())) << c.url;
        if (c.result == 0)
        {
            ASSERT_TRUE(sink.wait_for_count(3, 5000)) << c.url;
            EXPECT_EQ(1, sink.packets()[1].info.frame_type) << c.url;
        }
        source->record_stop();
    }
}

// A request that does not name a local media file fails at once and delivers nothing.
TEST_F(FileSourceTest, OnlyLocalMediaFilesOpen)
{
    const std::string mp4 = dir_->file("clip.mp4");
    // Covers an empty path, a missing file, media without video, network URLs, ffmpeg's concat and
    // pipe forms, and a path with a NUL inside. The explicit length 11 keeps the bytes after the
    // NUL, which a plain literal would lose. Some are turned down by their text, others only when
    // the file is opened.
    const std::string urls[] = {
        "",
        dir_->file("missing.mp4"),
        dir_->file("audio.m4a"),
        "rtsp://127.0.0.1:1/live",
        "http://127.0.0.1:1/clip.mp4",
        "concat:" + mp4 + "|" + mp4,
        "pipe:0",
        std::string("/tmp/x\0.mp4", 11),
    };
    for (const std::string& url : urls)
    {
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        EXPECT_EQ(-1, source->record_play(FileRequest(url), RecordQueryParam())) << url;
        // A reader sends its header about 5 ms after it starts, so 50 ms would reveal one that was
        // started by mistake.
        usleep(50 * 1000);
        EXPECT_EQ(0u, sink.count()) << url;
        // A failed play leaves the source without a task, which it reports as length -1.
        EXPECT_EQ(-1, source->record_getlength()) << "no task for " << url;
    }
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    EXPECT_EQ(0, source->record_play(FileRequest("file://" + mp4), RecordQueryParam())) << "a file:// URL is local";
    // Two packets, the header and one more, show that reading has started.
    EXPECT_TRUE(sink.wait_for_count(2, 5000));
}

TEST_F(FileSourceTest, OperationsWithoutAStream)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    // Calls that need a running stream answer -1, while stopping without one counts as success.
    EXPECT_EQ(-1, source->record_pause());
    EXPECT_EQ(-1, source->record_resume());
    EXPECT_EQ(-1, source->record_getlength());
    EXPECT_EQ(-1, source->record_getpos());
    EXPECT_EQ(-1, source->record_setpos(1000));
    EXPECT_EQ(0, source->record_stop());
    // These calls are accepted with 0 but start nothing, which the empty sink at the end confirms.
    EXPECT_EQ(0, source->realdata_play(FileRequest(dir_->file("clip.mp4"))));
    EXPECT_EQ(0, source->realstop());
    EXPECT_EQ(0, source->make_key_frame());
    EXPECT_EQ(0, source->record_slow());
    std::string text = "unchanged";
    EXPECT_EQ(-1, source->record_set_abstime("2024-01-01 00:00:00"));
    EXPECT_EQ(-1, source->record_get_abstime(&text));
    EXPECT_EQ("unchanged", text);
    // Begins with one element, so the size check below would notice the query clearing the list or
    // adding to it.
    std::vector<RecordFileInfo> found(1);
    EXPECT_EQ(0, source->query_record(FileRequest(""), RecordQueryParam(), &found));
    EXPECT_EQ(1u, found.size());
    usleep(100 * 1000);
    EXPECT_EQ(0u, sink.count()) << "live play of a file delivers nothing";
}

// A second play while one runs changes nothing; releasing the source ends delivery.
TEST_F(FileSourceTest, OneStreamAtATimeAndReleaseEndsIt)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_EQ(0, source->record_play(FileRequest(dir_->file("clip.mp4")), RecordQueryParam()));
    // Returns 0 although it names another file: the running stream carries on and the second
    // request is dropped.
    EXPECT_EQ(0, source->record_play(FileRequest(dir_->file("clip.265")), RecordQueryParam()));
    ASSERT_TRUE(sink.wait_for_count(30, 10000));
    // The source's destructor stops and joins the reader, so the count read next is already final.
    source.release();
    const size_t after = sink.count();
    usleep(300 * 1000);
    EXPECT_EQ(after, sink.count());
    // A restarted stream would send a second header. One header, with the H.264 codec of clip.mp4,
    // shows that the H.265 request had no effect.
    size_t headers = 0;
    for (const CollectedPacket& p : sink.packets())
        headers += StreamHeader1::IsHeader(p.data.data(), static_cast<int>(p.data.size())) ? 1 : 0;
    EXPECT_EQ(1u, headers);
    EXPECT_EQ(kWireCodecH264, StreamHeader1::ReadInt(sink.packets()[0].data.data(), StreamHeader1::kCodecOffset));
}

}  // namespace
