// RtmpSource against nginx with the RTMP module, fed by ffmpeg: loaded from the staged tree
// through the plug-in manager and played as MediaPipeline's player would.
#include <gtest/gtest.h>

#include <cstdarg>
#include <fstream>
#include <mutex>

extern "C" {
#include <libavutil/log.h>
}

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "MediaClips.h"
#include "PacketCollector.h"
#include "RtmpPeer.h"
#include "TestSupport.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

TempDir* g_dir = nullptr;

// Everything FFmpeg logs in this process (the plug-in shares the process's libavutil).
std::mutex g_ffmpeg_log_mutex;
std::string g_ffmpeg_log;

void CaptureFfmpegLog(void*, int level, const char* format, va_list args)
{
    if (level > AV_LOG_INFO)
        return;
    char line[2048];
    vsnprintf(line, sizeof(line), format, args);
    std::lock_guard<std::mutex> lock(g_ffmpeg_log_mutex);
    g_ffmpeg_log += line;
}

std::string LoggedText()
{
    ZQACE_Logging_Strategy::instance()->flush(5000);
    return ReadFileBytes(g_dir->file("test.log"));
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

StreamOpenParam Request(const std::string& url)
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_RTMP;
    r.url = url;
    return r;
}

// The parameter sets FFmpeg's own Annex B filter puts into the file's first frame (in front of
// its IDR picture), each behind a four-byte start code.
std::string ParameterSetsOf(const std::string& flv)
{
    const std::string out = g_dir->file("first.264");
    if (!RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(flv) +
                    " -map 0:v -c:v copy -bsf:v h264_mp4toannexb -frames:v 1 -f h264 " + ShellQuote(out)))
        return "";
    const std::string bytes = ReadFileBytes(out);
    std::vector<size_t> starts;  // first payload byte of every unit
    for (size_t i = 0; i + 3 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1)
            starts.push_back(i += 3);
    std::string sets;
    for (size_t k = 0; k < starts.size(); ++k)
    {
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : bytes.size();
        if (k + 1 < starts.size() && bytes[end - 1] == 0)
            --end;  // the next unit's four-byte start code
        const int type = bytes[starts[k]] & 0x1f;
        if (type == 7 || type == 8)
            sets += std::string("\0\0\0\1", 4) + bytes.substr(starts[k], end - starts[k]);
    }
    return sets;
}

// The parameter-set packet and the frames from the first key frame on: a stream a decoder can
// start with. (The frames FFmpeg read while it looked at the stream are not handed out.)
std::string Decodable(const std::vector<CollectedPacket>& p, size_t* frames)
{
    std::string dump = p[0].data;
    *frames = 0;
    bool key = false;
    for (size_t i = 2; i < p.size(); ++i)
    {
        key = key || p[i].info.frame_type == 1;
        if (key)
        {
            dump += p[i].data;
            ++*frames;
        }
    }
    return dump;
}

// FFmpeg's filter opens every frame with a four-byte start code.
bool IsAnnexB(const std::string& d)
{
    return IsAnnexBFrame(d, true);
}

class RtmpSourceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_dir = new TempDir("rtmp_source");
        ZQACE_Logging_Strategy::instance()->open_log(g_dir->file("test.log").c_str(), "RtmpSourceTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        av_log_set_callback(&CaptureFfmpegLog);
        ClipSpec video;
        video.seconds = 4;
        ClipSpec av;
        av.seconds = 4;
        av.fps = 30;
        av.gop = 30;
        av.audio_first = true;
        ClipSpec va = av;
        va.audio_first = false;
        va.audio = true;
        // 80 kbit/s: most pictures are NAL units of a few hundred bytes.
        ClipSpec low;
        low.pattern = "testsrc";
        low.kbps = 80;
        low.seconds = 4;
        ok_ = MakeClip(g_dir->file("video.flv"), video) && MakeClip(g_dir->file("av.flv"), av) &&
              MakeClip(g_dir->file("va.flv"), va) && MakeClip(g_dir->file("low.flv"), low) &&
              RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 4 -c:a aac " +
                         ShellQuote(g_dir->file("sound.flv")));
        server_ = new RtmpServer({"t=" + g_dir->file("video.flv"), "av=" + g_dir->file("av.flv"),
                                  "low=" + g_dir->file("low.flv"), "plain/av=" + g_dir->file("av.flv"),
                                  "plain/va=" + g_dir->file("va.flv"), "plain/sound=" + g_dir->file("sound.flv")});
        ok_ = ok_ && server_->ready();
        static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
        ok_ = ok_ && loader.LoadPluginFiles(L"/private/Codec/StreamCodec/StreamAdapter/RtmpSource", L"RtmpSource", 0, 1) > 0;
    }

    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
        av_log_set_callback(av_log_default_callback);
        delete g_dir;
        g_dir = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(ok_); }

    static XComPtr<Ix_StreamProtocolAdapter> Source(ICodecSink* sink)
    {
        XComPtr<Ix_StreamProtocolAdapter> s;
        s.create(ClassId(clsid::kStreamProtocolAdapterRtmp));
        if (s)
            s->set_callback(sink);
        return s;
    }

    static RtmpServer* server_;
    static bool ok_;
};

RtmpServer* RtmpSourceTest::server_ = nullptr;
bool RtmpSourceTest::ok_ = false;

// The parameter-set packet (as FFmpeg's own filter gives the sets), the empty packet in place
// of a stream header, then Annex B frames that decode clean: also those of a stream of small
// pictures (80 kbit/s), whose four-byte lengths of 256 to 511 begin 00 00 01.
TEST_F(RtmpSourceTest, OpensWithTheParameterSetsAndAnEmptyPacketThenAnnexBFrames)
{
    const struct
    {
        const char* name;
        const char* flv;
    } cases[] = {{"t", "video.flv"}, {"low", "low.flv"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string sets = ParameterSetsOf(g_dir->file(c.flv));
        ASSERT_FALSE(sets.empty());
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        ASSERT_EQ(0, source->realdata_play(Request(server_->url(c.name))));
        ASSERT_TRUE(sink.wait_for_count(2 + 75, 30000)) << sink.count();
        EXPECT_EQ(0, source->realstop());
        const std::vector<CollectedPacket> p = sink.packets();

        EXPECT_EQ(sets, p[0].data) << "the first packet is the stream's SPS and PPS";
        EXPECT_EQ(1, p[0].kind);
        EXPECT_EQ(1, p[0].info.frame_type);
        EXPECT_EQ(0, p[0].info.frame_rate);
        EXPECT_EQ(0, p[0].info.timestamp);
        EXPECT_TRUE(p[1].null_data && p[1].data.empty()) << "then one empty packet";
        const FrameInfo zero = {};
        EXPECT_EQ(0, std::memcmp(&zero, &p[1].info, sizeof(zero)));
        for (size_t i = 2; i < p.size(); ++i)
        {
            ASSERT_TRUE(IsAnnexB(p[i].data)) << i;
            EXPECT_FALSE(StreamHeader1::IsHeader(p[i].data.data(), static_cast<int>(p[i].data.size())));
            EXPECT_EQ(25, p[i].info.frame_rate);
            EXPECT_EQ(0, p[i].info.timestamp);
            EXPECT_TRUE(p[i].info.frame_type == 1 || p[i].info.frame_type == 2);
        }
        size_t frames = 0;
        std::ofstream(g_dir->file("dump.h264"), std::ios::binary) << Decodable(p, &frames);
        EXPECT_GT(frames, 50u);
        EXPECT_EQ(static_cast<int>(frames), ProbeVideoFrames(g_dir->file("dump.h264"), "h264", true));
        EXPECT_TRUE(DecodesClean(g_dir->file("dump.h264"), "h264"));
    }
}

// H.264 with AAC opens every time, whichever stream the publisher sends first, from a server
// with nginx's defaults (a new player often gets the sound first): ten opens each, every one
// with pictures at the stream's rate (30 a second, also when the video came after the probe).
// A stream of sound alone is refused once the open time-out has passed.
TEST_F(RtmpSourceTest, OpensEveryTimeWhicheverStreamComesFirst)
{
    for (const char* name : {"plain/av", "plain/va"})
    {
        int opened = 0;
        for (int i = 0; i < 10; ++i)
        {
            PacketCollector sink;
            XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
            if (source->realdata_play(Request(server_->url(name))) == 0 && sink.wait_for_count(2 + 3, 10000))
                opened += sink.packets()[4].info.frame_rate == 30 ? 1 : 0;
            source->realstop();
        }
        EXPECT_EQ(10, opened) << name;
    }
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    const uint64_t at = NowMs();
    EXPECT_EQ(-1, source->realdata_play(Request(server_->url("plain/sound"))));
    EXPECT_GE(NowMs() - at, 6000u);
    EXPECT_LT(NowMs() - at, 8000u);
    EXPECT_EQ(0u, sink.count());
    EXPECT_NE(std::string::npos, LoggedText().find("has no video stream"));
}

// An upper-case scheme plays too, without the parameter-set packet.
TEST_F(RtmpSourceTest, UpperCaseSchemeStartsWithTheEmptyPacket)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    std::string url = server_->url("t");
    url.replace(0, 4, "RTMP");
    ASSERT_EQ(0, source->realdata_play(Request(url)));
    ASSERT_TRUE(sink.wait_for_count(10, 30000));
    source->realstop();
    const std::vector<CollectedPacket> p = sink.packets();
    EXPECT_TRUE(p[0].null_data);
    EXPECT_TRUE(IsAnnexB(p[1].data));
}

// Audio announced first: only the video frames are delivered, at the stream's own rate.
TEST_F(RtmpSourceTest, DeliversTheVideoStreamAtItsRate)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(server_->url("av"))));
    ASSERT_TRUE(sink.wait_for_count(2 + 60, 30000));
    source->realstop();
    const std::vector<CollectedPacket> p = sink.packets();
    for (size_t i = 2; i < p.size(); ++i)
    {
        ASSERT_TRUE(IsAnnexB(p[i].data)) << i;
        EXPECT_EQ(30, p[i].info.frame_rate) << "30 a second, whose millisecond times FFmpeg reads as 29.97";
    }
    size_t frames = 0;
    std::ofstream(g_dir->file("av.h264"), std::ios::binary) << Decodable(p, &frames);
    EXPECT_EQ(static_cast<int>(frames), ProbeVideoFrames(g_dir->file("av.h264"), "h264", true));
    EXPECT_TRUE(DecodesClean(g_dir->file("av.h264"), "h264"));
}

TEST_F(RtmpSourceTest, RefusesUrlsThatDoNotBeginWithRtmp)
{
    const std::string good = server_->url("t");
    const std::vector<std::string> urls = {"", "file:///etc/passwd?" + good, "http://127.0.0.1:1/" + good,
                                           " " + good, "rtmps://127.0.0.1:1/live/t", "rtmp:/127.0.0.1/live/t"};
    for (const std::string& url : urls)
    {
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        EXPECT_EQ(-1, source->realdata_play(Request(url))) << url;
        EXPECT_EQ(-1, source->realstop()) << "no task for " << url;
        EXPECT_EQ(0u, sink.count());
    }
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    EXPECT_EQ(-1, source->realdata_play(Request("rtmp://127.0.0.1:1/live/t"))) << "nobody listens";
    EXPECT_EQ(0u, sink.count());
}

// Credentials in the URL reach neither our log nor FFmpeg's (its format dump included).
TEST_F(RtmpSourceTest, CredentialsAreNeverLogged)
{
    {
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        ASSERT_EQ(0, source->realdata_play(Request(server_->url("t", "viewer:Pw4rtmpSecret"))));
        ASSERT_TRUE(sink.wait_for_count(5, 30000));
        source->realstop();
    }
    {
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        EXPECT_EQ(-1, source->realdata_play(Request("rtmp://viewer:Pw4rtmpSecret@127.0.0.1:1/live/t")));
    }
    const std::string log = LoggedText();
    EXPECT_NE(std::string::npos, log.find("StreamRtmp_Task::open_url("));
    EXPECT_EQ(std::string::npos, log.find("Pw4rtmp"));
    std::lock_guard<std::mutex> lock(g_ffmpeg_log_mutex);
    EXPECT_NE(std::string::npos, g_ffmpeg_log.find("Input #0")) << "the format dump went to FFmpeg's log";
    EXPECT_EQ(std::string::npos, g_ffmpeg_log.find("Pw4rtmp")) << g_ffmpeg_log;
}

// A server that goes away ends the stream at once; one that stalls, within the read time-out;
// a stop during the stall is prompt.
TEST_F(RtmpSourceTest, AServerThatDiesOrStallsEndsTheStream)
{
    for (const bool kill : {true, false})
    {
        RtmpServer doomed({"d=" + g_dir->file("video.flv")});
        ASSERT_TRUE(doomed.ready());
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
        const size_t closes = CountOf(LoggedText(), "StreamRtmp_Task::close(");
        ASSERT_EQ(0, source->realdata_play(Request(doomed.url("d"))));
        ASSERT_TRUE(sink.wait_for_count(10, 30000));
        const uint64_t at = NowMs();
        if (kill)
            doomed.kill_nginx();
        else
            doomed.pause_nginx();
        ASSERT_TRUE(WaitUntil([&] { return CountOf(LoggedText(), "StreamRtmp_Task::close(") > closes; }, 20000))
            << (kill ? "killed" : "stalled") << " server did not end the stream";
        const uint64_t took = NowMs() - at;
        if (kill)
            EXPECT_LT(took, 3000u);
        else
        {
            EXPECT_GE(took, 5000u);
            EXPECT_LE(took, 7000u + 3000u);
        }
        const size_t delivered = sink.count();
        const uint64_t stop_at = NowMs();
        EXPECT_EQ(0, source->realstop());
        EXPECT_LT(NowMs() - stop_at, 1000u);
        usleep(300 * 1000);
        EXPECT_EQ(delivered, sink.count());
        if (!kill)
            doomed.resume_nginx();
    }
}

TEST_F(RtmpSourceTest, StopIsPromptWhileTheServerStalls)
{
    RtmpServer stalled({"s=" + g_dir->file("video.flv")});
    ASSERT_TRUE(stalled.ready());
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = Source(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(stalled.url("s"))));
    ASSERT_TRUE(sink.wait_for_count(10, 30000));
    stalled.pause_nginx();
    usleep(1500 * 1000);
    const uint64_t at = NowMs();
    source.release();
    EXPECT_LT(NowMs() - at, 1000u) << "the reader gives up its blocked read at once";
    stalled.resume_nginx();
}

TEST_F(RtmpSourceTest, OperationsWithoutAStream)
{
    XComPtr<Ix_StreamProtocolAdapter> source = Source(nullptr);
    EXPECT_EQ(-1, source->realstop());
    EXPECT_EQ(0, source->record_play(Request(server_->url("t")), RecordQueryParam()));
    std::string t;
    EXPECT_EQ(-1, source->record_get_abstime(&t));
    EXPECT_EQ(0, source->record_getlength());
}

}  // namespace
