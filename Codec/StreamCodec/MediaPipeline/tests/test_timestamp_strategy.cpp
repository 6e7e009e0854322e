// Run with a settings file that holds stream_strategy 0 and timestamp_strategy 2: a player
// that nobody configured takes both from MediaPipeline's settings.
#include "AnnexBReader.h"
#include "MediaPipelineTestSupport.h"
#include "PlayerFixture.h"

using namespace mptest;

TEST(SettingsFile, PlayerTakesStreamAndTimestampStrategyFromTheSettings)
{
    ASSERT_TRUE(LoadMediaPipeline());
    XComPtr<Ix_CodecStreamPlayer> player = Create<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    ASSERT_TRUE(player);
    RecordingSink sink;
    player->set_callback(&sink);
    StreamOpenParam request;
    request.protocol = FAKE_SOURCE_PROTOCOL;  // routed to 20006 unless the setting says 0
    request.url = MediaPath("h264_352.h264");
    ASSERT_EQ(player->realdata_play(0, request), 0);
    const size_t frames = SplitAccessUnits(ReadFile(request.url), ElementaryCodec::kH264).size();
    ASSERT_TRUE(sink.wait_packets(frames + 1));
    std::vector<Packet> packets = sink.packets();
    // Strategy 2 at 25 frames per second: 40, 80, 120 ... from the first packet (the header).
    for (size_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].info.timestamp, static_cast<int64_t>(i + 1) * 40) << i;
    player.release();
}
