// MediaPipeline's decoder core on streams ffmpeg makes at test time, checked against ffmpeg's
// own decoding of them. Packets go in as exactly sized heap buffers, so a read past a packet's
// end shows under AddressSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/log.h>
}

#include "AnnexBReader.h"
#include "MediaClips.h"
#include "PackedI420.h"
#include "PacketDecoder.h"
#include "TestSupport.h"
#include "Utils/StreamRecords.h"

namespace {

struct Stream
{
    std::vector<AccessUnit> units;
    std::string reference;  // ffmpeg's decoding, packed I420
};

// A 176x144 H.264 clip with two B-frames between references: the decoder holds pictures back.
Stream MakeStreamWithBFrames(const TempDir& dir, int frames)
{
    Stream s;
    const std::string clip = dir.file("b.h264");
    const bool made =
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v " +
                   std::to_string(frames) + " -c:v libx264 -bf 2 -g 12 -pix_fmt yuv420p -f h264 " + ShellQuote(clip));
    EXPECT_TRUE(made);
    EXPECT_TRUE(DecodeToI420(clip, "h264", dir.file("b.yuv")));
    std::vector<uint8_t> bytes;
    ReadWholeFile(clip, &bytes);
    s.units = SplitAccessUnits(bytes, ElementaryCodec::kH264);
    s.reference = ReadFileBytes(dir.file("b.yuv"));
    return s;
}

// Collects every picture packed as I420.
struct Collector
{
    PacketDecoder::PictureFn taker()
    {
        return [this](const AVFrame* frame) {
            std::string packed(static_cast<size_t>(frame->width) * frame->height * 3 / 2, '\0');
            PackI420(*frame, frame->width, frame->height, reinterpret_cast<uint8_t*>(&packed[0]));
            pictures.push_back(packed);
            return true;
        };
    }
    std::vector<std::string> pictures;
};

int Feed(PacketDecoder* decoder, const std::vector<AccessUnit>& units, const PacketDecoder::PictureFn& taker)
{
    int failures = 0;
    for (size_t i = 0; i < units.size(); ++i)
    {
        const std::vector<char> exact(units[i].bytes.begin(), units[i].bytes.end());
        failures +=
            decoder->decode(exact.data(), static_cast<int>(exact.size()), static_cast<int64_t>(i) * 40, taker) != 0;
    }
    return failures;
}

void ExpectLikeFfmpeg(const std::vector<std::string>& pictures, size_t from, const std::string& reference)
{
    const size_t frame = 176 * 144 * 3 / 2;
    ASSERT_EQ(pictures.size() - from, reference.size() / frame);
    for (size_t i = 0; i < reference.size() / frame; ++i)
        EXPECT_TRUE(pictures[from + i] == reference.substr(i * frame, frame)) << "picture " << i;
}

}  // namespace

TEST(PacketDecoder, FlushGivesUpThePicturesHeldBackAndTheNextStreamDecodes)
{
    TempDir dir("packet_decoder");
    const int frames = 24;
    const Stream s = MakeStreamWithBFrames(dir, frames);
    ASSERT_GE(s.units.size(), static_cast<size_t>(frames));

    PacketDecoder decoder;
    Collector out;
    ASSERT_EQ(decoder.open(kWireCodecH264, 9), 0);
    EXPECT_EQ(Feed(&decoder, s.units, out.taker()), 0);
    EXPECT_LT(out.pictures.size(), static_cast<size_t>(frames)) << "B-frames hold pictures back";
    EXPECT_EQ(decoder.flush(out.taker()), 0);
    ExpectLikeFfmpeg(out.pictures, 0, s.reference);

    // After a flush the decoder takes a stream again from its first key picture.
    EXPECT_EQ(Feed(&decoder, s.units, out.taker()), 0);
    EXPECT_EQ(decoder.flush(out.taker()), 0);
    ExpectLikeFfmpeg(out.pictures, frames, s.reference);
    EXPECT_EQ(decoder.decoded(), 2 * frames);
}

TEST(PacketDecoder, ReopeningKeepsTheCountOnlyThePictureToolsStartAgain)
{
    TempDir dir("packet_decoder");
    const Stream s = MakeStreamWithBFrames(dir, 12);
    PacketDecoder decoder;
    Collector out;
    ASSERT_EQ(decoder.open(kWireCodecH264, 9), 0);
    Feed(&decoder, s.units, out.taker());
    const int first = decoder.decoded();
    EXPECT_GT(first, 0);
    ASSERT_EQ(decoder.open(kWireCodecHevc, 9), 0);  // the stream decoder numbers its pictures over its life
    EXPECT_EQ(decoder.decoded(), first);
    ASSERT_EQ(decoder.open_for_picture_tools(), 0);  // the transcoder's frame rate counts from its open
    EXPECT_EQ(decoder.decoded(), 0);
    EXPECT_EQ(Feed(&decoder, s.units, out.taker()), 0);
    EXPECT_EQ(decoder.decoded(), first);
}

TEST(PacketDecoder, ClosedEmptyAndBrokenInput)
{
    PacketDecoder decoder;
    int taken = 0;
    const PacketDecoder::PictureFn count = [&taken](const AVFrame*) {
        ++taken;
        return true;
    };
    const std::vector<char> key = {0, 0, 0, 1, 0x65, 0x11};
    EXPECT_EQ(decoder.decode(key.data(), static_cast<int>(key.size()), 0, count), -1) << "not open";
    EXPECT_EQ(decoder.flush(count), -1);

    ASSERT_EQ(decoder.open(kWireCodecH264Old, 5), 0);
    EXPECT_EQ(decoder.decode(nullptr, 0, 0, count), 0) << "an empty packet is no end of the stream";
    EXPECT_EQ(decoder.decode(key.data(), 0, 0, count), 0);
    std::vector<char> junk(4096);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919u) >> 3);
    const int log_level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);  // FFmpeg's own complaint about every junk packet
    for (int i = 0; i < 30; ++i)
    {
        const int rc = decoder.decode(junk.data(), static_cast<int>(junk.size()), i, count);
        EXPECT_TRUE(rc == 0 || rc == -1) << rc;
    }
    EXPECT_EQ(decoder.flush(count), 0);
    av_log_set_level(log_level);
    decoder.close();
    decoder.close();  // closing twice is harmless
    EXPECT_EQ(decoder.decode(junk.data(), static_cast<int>(junk.size()), 0, count), -1);
}
