// RtmpSource on both routes of MediaPipeline's player: directly (stream strategy 0) and through
// the child stream process (strategy 1): the parameter-set packet, the empty packet and
// decodable frames arrive either way; killing the server ends the child.
#include <gtest/gtest.h>

#include <fstream>

#include "MediaClips.h"
#include "PacketCollector.h"
#include "PlayerRoutes.h"
#include "RtmpPeer.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

class RtmpRoutesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("rtmp_routes");
        ZQACE_Logging_Strategy::instance()->open_log(dir_->file("test.log").c_str(), "RtmpRoutesTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        ClipSpec clip;
        clip.seconds = 4;
        ok_ = MakeClip(dir_->file("clip.flv"), clip);
        static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
        ok_ = ok_ && loader.LoadPluginFiles(L"/private/Codec/StreamCodec/MediaPipeline", L"MediaPipeline", 0, 1) > 0;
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
        EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 15000)) << "a child outlived its stream";
    }


    static StreamOpenParam Request(const std::string& url)
    {
        StreamOpenParam r;
        r.protocol = PROTOCOL_RTMP;
        r.url = url;
        r.chann_sn = "rtmp";
        return r;
    }

    static TempDir* dir_;
    static bool ok_;
};

TempDir* RtmpRoutesTest::dir_ = nullptr;
bool RtmpRoutesTest::ok_ = false;

TEST_F(RtmpRoutesTest, BothRoutesOpenWithTheParameterSetsAndDecodeClean)
{
    RtmpServer server({"t=" + dir_->file("clip.flv")});
    ASSERT_TRUE(server.ready());
    PacketCollector direct_sink, child_sink;
    XComPtr<Ix_CodecStreamPlayer> direct = RoutedPlayer(STREAM_STRATEGY_DIRECT, &direct_sink);
    XComPtr<Ix_CodecStreamPlayer> routed = RoutedPlayer(STREAM_STRATEGY_ALL, &child_sink);
    ASSERT_EQ(0, direct->realdata_play(0, Request(server.url("t"))));
    ASSERT_EQ(0, routed->realdata_play(0, Request(server.url("t"))));
    EXPECT_EQ(1u, StreamProcesses().size());
    ASSERT_TRUE(direct_sink.wait_for_count(60, 30000));
    ASSERT_TRUE(child_sink.wait_for_count(60, 30000));
    direct->realstop();
    routed->realstop();

    const std::vector<CollectedPacket> a = direct_sink.packets(), b = child_sink.packets();
    ASSERT_FALSE(a[0].data.empty());
    EXPECT_EQ(a[0].data, b[0].data) << "the same parameter-set packet";
    EXPECT_EQ(1, b[0].info.frame_type);
    EXPECT_TRUE(b[1].data.empty()) << "then the empty packet";
    std::string dump = b[0].data;
    bool key = false;
    size_t frames = 0;
    for (size_t i = 2; i < b.size(); ++i)
    {
        EXPECT_EQ(0, b[i].data.compare(0, 4, std::string("\0\0\0\1", 4))) << i;
        EXPECT_GT(b[i].info.timestamp, 0) << "the live player restamps";
        key = key || b[i].info.frame_type == 1;
        if (key)
        {
            dump += b[i].data;
            ++frames;
        }
    }
    std::ofstream(dir_->file("child.h264"), std::ios::binary) << dump;
    EXPECT_GT(frames, 30u);
    EXPECT_EQ(static_cast<int>(frames), ProbeVideoFrames(dir_->file("child.h264"), "h264", true));
    EXPECT_TRUE(DecodesClean(dir_->file("child.h264"), "h264"));
    direct.release();
    routed.release();
}

// The server goes away: the stream in the child ends, so does the child (within its watchdog).
TEST_F(RtmpRoutesTest, KillingTheServerEndsTheChildsStream)
{
    RtmpServer server({"k=" + dir_->file("clip.flv")});
    ASSERT_TRUE(server.ready());
    PacketCollector sink;
    XComPtr<Ix_CodecStreamPlayer> routed = RoutedPlayer(STREAM_STRATEGY_ALL, &sink);
    ASSERT_EQ(0, routed->realdata_play(0, Request(server.url("k"))));
    ASSERT_TRUE(sink.wait_for_count(20, 30000));
    server.kill_nginx();
    usleep(1000 * 1000);
    const size_t after = sink.count();
    usleep(1000 * 1000);
    EXPECT_EQ(after, sink.count()) << "nothing after the server died";
    EXPECT_TRUE(WaitUntil([] { return StreamProcesses().empty(); }, 12000)) << "the child ends 7 to 8 s after its last frame";
    routed.release();
}

}  // namespace
