// Frames through the player: the fake source replays a stream, the player restamps live
// packets and passes everything on; the decoder turns what arrives into ffmpeg's pictures.
#include <unistd.h>

#include "AnnexBReader.h"
#include "Codec/Ix_CodecStreamDecoder.h"
#include "PlayerFixture.h"

using namespace mptest;

namespace {

size_t UnitCount(const std::string& path)
{
    return SplitAccessUnits(ReadFile(path), CodecOfFileName(path)).size();
}

}  // namespace

TEST_F(PlayerTest, LiveStreamArrivesRestampedAndDecodesLikeFfmpeg)
{
    const size_t frames = UnitCount(request.url);
    ASSERT_GT(frames, 0u);
    ASSERT_EQ(player->realdata_play(0, request), 0);
    ASSERT_TRUE(sink.wait_packets(frames + 1));
    std::vector<Packet> packets = sink.packets();

    // The stream header comes first and names the codec.
    ASSERT_EQ(packets[0].bytes.size(), 256u);
    EXPECT_EQ(std::memcmp(packets[0].bytes.data(), "ZQ-STREAM-FILE", 14), 0);
    const int codec = StreamHeader1::ReadInt(reinterpret_cast<const char*>(packets[0].bytes.data()), 164);
    EXPECT_EQ(codec, 27);

    // Live timestamps come from the clock: strictly increasing, whatever the source wrote.
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_GT(packets[i].info.timestamp, packets[i - 1].info.timestamp) << i;
    EXPECT_EQ(player->record_getpos(), static_cast<int>((frames - 1) * 40));  // the source's own

    XComPtr<Ix_CodecStreamDecoder> decoder = Create<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
    RecordingSink pictures;
    decoder->set_callback(&pictures);
    ASSERT_EQ(decoder->open_stream(0, 0, codec), 0);
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_EQ(decoder->input_data(packets[i].info.frame_type, packets[i].info.frame_rate,
                                      reinterpret_cast<const char*>(packets[i].bytes.data()),
                                      static_cast<int>(packets[i].bytes.size()), packets[i].info.timestamp),
                  0);
    std::vector<uint8_t> ref = ReadFile(MediaPath("h264_352.h264.yuv"));
    const size_t frame = 352 * 288 * 3 / 2;
    std::vector<Picture> pics = pictures.pictures();
    ASSERT_EQ(pics.size(), ref.size() / frame);
    for (size_t i = 0; i < pics.size(); ++i)
        EXPECT_TRUE(std::memcmp(pics[i].i420.data(), ref.data() + i * frame, frame) == 0) << i;
}

TEST_F(PlayerTest, PlaybackKeepsTheSourcesTimestamps)
{
    const size_t frames = UnitCount(request.url);
    ASSERT_EQ(player->record_play(0, request, range), 0);
    ASSERT_TRUE(sink.wait_packets(frames + 1));
    std::vector<Packet> packets = sink.packets();
    EXPECT_EQ(packets[0].info.timestamp, 0);
    for (size_t i = 1; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].info.timestamp, static_cast<int64_t>(i - 1) * 40) << i;
    EXPECT_EQ(packets[1].info.frame_type, 1);
    EXPECT_EQ(player->record_getpos(), static_cast<int>((frames - 1) * 40));
}

TEST_F(PlayerTest, SecondLiveStreamContinuesTheTimeline)
{
    const size_t frames = UnitCount(request.url);
    ASSERT_EQ(player->realdata_play(0, request), 0);
    ASSERT_TRUE(sink.wait_packets(frames + 1));
    const int64_t last_of_first = sink.packets().back().info.timestamp;
    ASSERT_EQ(player->realdata_play(0, request), 0);
    ASSERT_TRUE(sink.wait_packets(2 * (frames + 1)));
    std::vector<Packet> packets = sink.packets();
    EXPECT_GT(packets[frames + 1].info.timestamp, last_of_first);
    EXPECT_EQ(packets[frames + 1].bytes.size(), 256u);  // the second stream's header
}

TEST_F(PlayerTest, WithoutASinkPacketsAreDropped)
{
    player->set_callback(nullptr);
    const size_t frames = UnitCount(request.url);
    ASSERT_EQ(player->realdata_play(0, request), 0);
    XComPtr<Ix_FakeSourceJournal> journal = Journal();
    ASSERT_TRUE(journal);
    for (int i = 0; i < 2000 && journal->delivered() < static_cast<int>(frames + 1); ++i)
        usleep(5000);
    EXPECT_EQ(journal->delivered(), static_cast<int>(frames + 1));
    EXPECT_TRUE(sink.packets().empty());
}

TEST_F(PlayerTest, ReleasingThePlayerStopsAPacedStreamPromptly)
{
    player->set_parameter("pace_ms", "200");
    ASSERT_EQ(player->realdata_play(0, request), 0);
    ASSERT_TRUE(sink.wait_packets(2));
    player.release();
    const size_t after_release = sink.packets().size();
    usleep(500000);
    EXPECT_EQ(sink.packets().size(), after_release);  // nothing reaches the sink any more
    EXPECT_LT(after_release, UnitCount(request.url));
}
