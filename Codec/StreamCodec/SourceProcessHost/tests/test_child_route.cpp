// The default route end to end: MediaPipeline's player with stream strategy 1 ->
// RemoteSessionSource -> SourceProcessHost -> RtspSource -> the GStreamer RTSP server, against
// the direct route (strategy 0) on the same stream; an outside service by cascade URL; and a
// soak of open/stop cycles that must leave nothing behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "MediaClips.h"
#include "TestPeers.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"

namespace {

TempDir* g_dir = nullptr;
PeerProcess* g_rtsp = nullptr;
std::string g_url;

// Children named SourceProcessHost (the kernel keeps 15 characters of the name).
std::vector<ChildInfo> StreamProcesses()
{
    std::vector<ChildInfo> out;
    for (const ChildInfo& c : ChildrenOfThisProcess())
        if (c.name.rfind("SourceProcessHo", 0) == 0)
            out.push_back(c);
    return out;
}

XComPtr<Ix_CodecStreamPlayer> CreatePlayer(int strategy, ICodecSink* sink)
{
    XComPtr<Ix_CodecStreamPlayer> player;
    player.create(ClassId(clsid::kCodecStreamPlayer));
    if (player)
    {
        player->set_stream_strategy(strategy);
        player->set_callback(sink);
    }
    return player;
}

StreamOpenParam RtspRequest()
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_RTSP;
    r.url = g_url;
    r.chann_sn = "e2e";
    return r;
}

class ChildRouteTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        setenv("LUMENDECK_MEDIAPIPELINE_INI", CHILD_ROUTE_MEDIAPIPELINE_INI, 1);
        g_dir = new TempDir("child_route");
        ZQACE_Logging_Strategy::instance()->open_log(g_dir->file("test.log").c_str(), "ChildRouteTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        const std::string media = g_dir->file("live.h264");
        ok_ = MakeStreamFile(media, "h264", "320x240", 60);
        g_rtsp = new PeerProcess(
            PythonPeerArgs(std::string(LUMENDECK_PEERS_DIR) + "/rtsp_server.py", {"--stream", "live=h264:" + media}));
        ok_ = ok_ && g_rtsp->ready();
        ok_ = ok_ && MakeStreamFile(g_dir->file("short.h264"), "h264", "320x240", 2);
        g_url = "rtsp://127.0.0.1:" + std::to_string(g_rtsp->port()) + "/live";
        static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
        ok_ = ok_ && loader.LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1) > 0;
    }

    static void TearDownTestSuite()
    {
        delete g_rtsp;
        g_rtsp = nullptr;
        ZQACE_Logging_Strategy::instance()->flush(5000);
        delete g_dir;
        g_dir = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(ok_); }

    void TearDown() override
    {
        EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 10000)) << "a child outlived its stream";
    }

    static bool ok_;
};

bool ChildRouteTest::ok_ = false;

// The end of the test log, for failure messages.
std::string LogTail()
{
    ZQACE_Logging_Strategy::instance()->flush(5000);
    std::string text = ReadFileBytes(g_dir->file("test.log"));
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

TEST_F(ChildRouteTest, ThroughTheChildTheSinkGetsWhatTheDirectRouteGives)
{
    const size_t kPackets = 60;
    CollectingSink direct_sink, child_sink;
    XComPtr<Ix_CodecStreamPlayer> direct = CreatePlayer(STREAM_STRATEGY_DIRECT, &direct_sink);
    XComPtr<Ix_CodecStreamPlayer> routed = CreatePlayer(STREAM_STRATEGY_ALL, &child_sink);
    ASSERT_TRUE(direct && routed);
    ASSERT_EQ(0, direct->realdata_play(0, RtspRequest()));
    ASSERT_EQ(0, routed->realdata_play(0, RtspRequest())) << LogTail();
    EXPECT_EQ(1u, StreamProcesses().size());
    ASSERT_TRUE(direct_sink.wait_for_count(kPackets, 30000));
    ASSERT_TRUE(child_sink.wait_for_count(kPackets, 30000));
    direct->realstop();
    routed->realstop();

    std::vector<TestPacket> a = direct_sink.packets(), b = child_sink.packets();
    ASSERT_TRUE(StreamHeader1::IsHeader(b[0].data.data(), static_cast<int>(b[0].data.size())));
    EXPECT_EQ(a[0].data, b[0].data) << "the same StreamHeader1";
    for (size_t i = 0; i < kPackets; ++i)
    {
        EXPECT_EQ(a[i].kind, b[i].kind) << i;
        EXPECT_EQ(a[i].type, b[i].type) << i;
        EXPECT_EQ(a[i].data, b[i].data) << "frame " << i;
        if (i > 1)
        {
            EXPECT_GT(b[i].timestamp, b[i - 1].timestamp) << i;
        }
    }
    direct.release();
    routed.release();
    EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 5000));
}

TEST_F(ChildRouteTest, RecordQueryGoesThroughItsOwnChild)
{
    CollectingSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_ALL, &sink);
    std::vector<RecordFileInfo> found;
    RecordQueryParam range;
    range.start_time = "2024-05-01 10:00:00";
    range.end_time = "2024-05-01 11:00:00";
    const std::string before = ReadFileBytes(g_dir->file("test.log"));
    player->query_record(RtspRequest(), range, &found);
    ZQACE_Logging_Strategy::instance()->flush(5000);
    const std::string after = ReadFileBytes(g_dir->file("test.log")).substr(before.size());
    EXPECT_NE(std::string::npos, after.find("/private/Codec/Test/SourceProcessHost ")) << "a child was started: " << after;
    EXPECT_EQ(std::string::npos, after.find("SessionVideoPrx->query_record")) << after;
    // The child answered and ends itself about 0.5 s later.
    EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 5000));
}

TEST_F(ChildRouteTest, OutsideServiceByCascadeUrlPlaysWithoutAChild)
{
    const std::vector<TestPacket> stream = SyntheticStream(20, 1000);
    WritePacketFile(g_dir->file("stream.pkts"), stream);
    PeerProcess server(FakeVideoServerArgs({"--packets", g_dir->file("stream.pkts"), "--interval-ms", "5"}));
    ASSERT_TRUE(server.ready());
    CollectingSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_ALL, &sink);
    StreamOpenParam r = RtspRequest();
    r.cascade = "cascade://127.0.0.1:" + std::to_string(server.port()) + ":20006:0";
    ASSERT_EQ(0, player->realdata_play(0, r));
    ASSERT_TRUE(sink.wait_for_count(stream.size(), 10000));
    EXPECT_TRUE(StreamProcesses().empty());
    EXPECT_EQ(stream.back().data, sink.packets().back().data);
    player->realstop();
}

// MediaPipeline's test source (enabled for this program and, through the environment it
// inherits, for the child's MediaPipeline) replays a clip for every opening call.
StreamOpenParam FakeSourceRequest()
{
    StreamOpenParam r;
    r.protocol = 29901;
    r.url = g_dir->file("short.h264");
    r.chann_sn = "fake";
    return r;
}

RecordQueryParam Range()
{
    RecordQueryParam q;
    q.start_time = "2024-05-01 10:00:00";
    q.end_time = "2024-05-01 10:01:00";
    return q;
}

TEST_F(ChildRouteTest, RecordedStreamAndItsControlsGoThroughTheChild)
{
    CollectingSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_ALL, &sink);
    ASSERT_EQ(0, player->record_play(0, FakeSourceRequest(), Range())) << LogTail();
    ASSERT_TRUE(sink.wait_for_count(51, 20000)) << "header and 50 frames";
    EXPECT_EQ(1u, StreamProcesses().size());
    std::vector<TestPacket> got = sink.packets();
    EXPECT_TRUE(StreamHeader1::IsHeader(got[0].data.data(), static_cast<int>(got[0].data.size())));
    for (size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(40 * static_cast<int64_t>(i - 1), got[i].timestamp) << "recorded timestamps are kept";
    // The source's own answers come back through the child.
    EXPECT_EQ(18000, player->record_getlength());
    EXPECT_EQ(6, player->record_setpos(5));
    std::string abstime;
    EXPECT_EQ(22, player->record_get_abstime(&abstime));
    EXPECT_EQ("2020-07-21 10:11:12", abstime);
    EXPECT_EQ(0, player->record_pause());
    EXPECT_EQ(0, player->record_resume());
    player->record_stop();
    player.release();
    sink.closed = true;
    // The source has delivered everything: the child ends by its silence rule.
    EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 10000));
    EXPECT_EQ(0, sink.deliveries_after_close.load());
}

TEST_F(ChildRouteTest, DownloadGoesThroughTheChild)
{
    CollectingSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_ALL, &sink);
    ASSERT_EQ(0, player->start_download(FakeSourceRequest(), Range(), g_dir->file("unused.mp4"))) << LogTail();
    ASSERT_TRUE(sink.wait_for_count(51, 20000));
    int percent = 0;
    EXPECT_EQ(23, player->download_progress(&percent, 0));
    EXPECT_EQ(55, percent);
    EXPECT_EQ(24, player->stop_download());
    EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 3000)) << "the child ends 0.5 s after the stop";
}

TEST_F(ChildRouteTest, RecordQueryOfTheSourceComesBack)
{
    CollectingSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_ALL, &sink);
    std::vector<RecordFileInfo> found;
    ASSERT_EQ(0, player->query_record(FakeSourceRequest(), Range(), &found));
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("fake-1", found[0].file_name);
    EXPECT_EQ("2024-05-01 10:01:00", found[0].end_time);
    EXPECT_EQ(1234, found[0].file_size);
}

TEST_F(ChildRouteTest, FiftyOpenStopCyclesLeaveNothingBehind)
{
    auto cycle = [] {
        CollectingSink sink;
        XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_ALL, &sink);
        if (!player || player->realdata_play(0, RtspRequest()) != 0)
            return false;
        bool got = sink.wait_for_count(3, 20000);
        player->realstop();
        player.release();
        sink.closed = true;
        return got && sink.deliveries_after_close.load() == 0;
    };
    // One cycle first, so that the Ice run time has its threads and connections.
    ASSERT_TRUE(cycle()) << LogTail();
    ASSERT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 10000));
    const int fds = OpenDescriptorCount();
    const int threads = ThreadCount();

    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(cycle()) << "cycle " << i << "\n" << LogTail();

    EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 15000)) << "children left behind";
    for (const ChildInfo& c : ChildrenOfThisProcess())
        EXPECT_NE('Z', c.state) << "zombie " << c.pid << " " << c.name;
    // Connections to ended children close once the child is gone.
    EXPECT_TRUE(WaitUntil([&] { return OpenDescriptorCount() <= fds; }, 10000))
        << OpenDescriptorCount() << " descriptors, " << fds << " before";
    EXPECT_LE(ThreadCount(), threads) << "threads before: " << threads;
}

}  // namespace
