// FileSource on the routes MediaPipeline's player gives it: directly (stream strategy 0) and
// through the child stream process (strategy 1, the default), with pause, resume, seek and the
// length crossing to the child.
#include <gtest/gtest.h>

#include "MediaClips.h"
#include "PacketCollector.h"
#include "PlayerRoutes.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

// 6 seconds at 25 frames a second.
const size_t kFrames = 150;

// Both conditions matter: the stream header has data, and a keep-alive has none.
bool IsKeepAlive(const CollectedPacket& p)
{
    return p.info.frame_type == kFrameNoData && p.data.empty();
}

class FileRoutesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("file_routes");
        ZQACE_Logging_Strategy::instance()->open_log(dir_->file("test.log").c_str(), "FileRoutesTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        ClipSpec clip;
        clip.seconds = 6;
        ok_ = MakeClip(dir_->file("clip.mp4"), clip);
        // Static, so the loader and the plug-ins it loaded outlive this function and serve every
        // test of the suite.
        static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
        // The && chain keeps the order: clip first, then MediaFileKit, then the pipeline that
        // plays through it.
        ok_ = ok_ && loader.LoadPluginFiles(L"/private/Codec/FileCodec/MediaFileKit", L"MediaFileKit", 0, 1) > 0 &&
              loader.LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1) > 0;
    }

    static void TearDownTestSuite()
    {
        ZQACE_Logging_Strategy::instance()->flush(5000);
        delete dir_;
        dir_ = nullptr;
    }

    void SetUp() override { ASSERT_TRUE(ok_); }
    void TearDown() override
    {
        // Runs after the test body's locals are destroyed, so a player left to its destructor has
        // ended its stream by now. The child gets 10 seconds to exit.
        EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 10000)) << "a child outlived its stream";
    }


    static StreamOpenParam Request(const std::string& path)
    {
        StreamOpenParam r;
        r.protocol = PROTOCOL_STANDARD_FILE;
        r.url = path;
        r.chann_sn = "file";
        return r;
    }

    static TempDir* dir_;
    static bool ok_;
};

TempDir* FileRoutesTest::dir_ = nullptr;
bool FileRoutesTest::ok_ = false;

TEST_F(FileRoutesTest, ThroughTheChildTheSinkGetsWhatTheDirectRouteGives)
{
    // Declared before the players and so destroyed after them: a sink has to outlive the stream
    // that writes to it.
    PacketCollector direct_sink, child_sink;
    XComPtr<Ix_CodecStreamPlayer> direct = RoutedPlayer(STREAM_STRATEGY_DIRECT, &direct_sink);
    XComPtr<Ix_CodecStreamPlayer> routed = RoutedPlayer(STREAM_STRATEGY_ALL, &child_sink);
    ASSERT_TRUE(direct && routed);
    ASSERT_EQ(0, direct->record_play(0, Request(dir_->file("clip.mp4")), RecordQueryParam()));
    ASSERT_EQ(0, routed->record_play(0, Request(dir_->file("clip.mp4")), RecordQueryParam()));
    // Two players are running but only the routed one needs a child; the direct one plays inside
    // this process.
    EXPECT_EQ(1u, StreamProcesses().size());
    // The header and 150 frames make 151 packets, so a larger count ending in a keep-alive means
    // that the whole file has come through.
    auto done = [](const std::vector<CollectedPacket>& p) { return p.size() > kFrames + 1 && IsKeepAlive(p.back()); };
    ASSERT_TRUE(direct_sink.wait_until(done, 30000));
    ASSERT_TRUE(child_sink.wait_until(done, 30000));
    // Asked before record_stop, since the source has a length only while its stream exists.
    EXPECT_EQ(6000, routed->record_getlength()) << "the length comes from the source in the child";
    routed->record_stop();
    direct->record_stop();

    const std::vector<CollectedPacket> a = direct_sink.packets(), b = child_sink.packets();
    ASSERT_TRUE(StreamHeader1::IsHeader(b[0].data.data(), static_cast<int>(b[0].data.size())));
    // Index 0 is the header and 1 to 150 are the frames. Later keep-alives depend on timing, so
    // their number is not compared.
    for (size_t i = 0; i <= kFrames; ++i)
    {
        EXPECT_EQ(a[i].data, b[i].data) << i;
        EXPECT_EQ(a[i].info.frame_type, b[i].info.frame_type) << i;
        EXPECT_EQ(a[i].info.timestamp, b[i].info.timestamp) << i;
    }
    EXPECT_TRUE(IsKeepAlive(b[kFrames + 1]));
    direct.release();
    routed.release();
}

// Pause, seek and resume reach the source in the child.
TEST_F(FileRoutesTest, PauseSeekAndResumeThroughTheChild)
{
    PacketCollector sink;
    XComPtr<Ix_CodecStreamPlayer> player = RoutedPlayer(STREAM_STRATEGY_ALL, &sink);
    ASSERT_EQ(0, player->record_play(0, Request(dir_->file("clip.mp4")), RecordQueryParam()));
    ASSERT_TRUE(sink.wait_for_count(20, 30000));
    player->record_pause();
    // Gives the pause time to reach the child and packets already on their way time to arrive, so
    // that everything after mark belongs to the pause.
    usleep(300 * 1000);
    const size_t mark = sink.count();
    ASSERT_TRUE(sink.wait_for_count(mark + 3, 5000)) << "keep-alives while paused";
    for (size_t i = mark; i < sink.count(); ++i)
        EXPECT_TRUE(IsKeepAlive(sink.packets()[i])) << i;
    // Sent while paused: the reader picks the seek up after the resume and before its next read,
    // so no frame from the old place comes first.
    EXPECT_EQ(0, player->record_setpos(4000));
    const size_t before_resume = sink.count();
    player->record_resume();
    // Waits for a packet with data, which also guarantees that the search loop below ends inside
    // the vector.
    ASSERT_TRUE(sink.wait_until([&](const std::vector<CollectedPacket>& p) {
        for (size_t i = before_resume; i < p.size(); ++i)
            if (!p[i].data.empty())
                return true;
        return false;
    }, 10000));
    const std::vector<CollectedPacket> p = sink.packets();
    size_t first = before_resume;
    while (p[first].data.empty())
        ++first;
    // The clip has a key frame every second, so 4000 ms falls exactly on one: type 1 with the
    // requested time.
    EXPECT_EQ(1, p[first].info.frame_type);
    EXPECT_EQ(4000, p[first].info.timestamp);
    player->record_stop();
}

TEST_F(FileRoutesTest, AFileThatDoesNotOpenFailsOnBothRoutes)
{
    // The open happens before record_play returns, so the failure has to come back as its result
    // on both routes, with no header sent first.
    for (int strategy : {STREAM_STRATEGY_DIRECT, STREAM_STRATEGY_ALL})
    {
        PacketCollector sink;
        XComPtr<Ix_CodecStreamPlayer> player = RoutedPlayer(strategy, &sink);
        EXPECT_EQ(-1, player->record_play(0, Request(dir_->file("missing.mp4")), RecordQueryParam())) << strategy;
        EXPECT_EQ(0u, sink.count());
    }
}

}  // namespace
