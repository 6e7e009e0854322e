// The packager through the staged plug-in: what each call returns and places in the caller's
// buffer, for FLV (FFmpeg's muxer, and our H.265 writer), fragmented MP4, MPEG-PS and raw
// output. The containers themselves are checked against ffprobe and Chromium elsewhere.
#include "AnnexBReader.h"
#include "Codec/Ix_CodecStreamPackager.h"
#include "DadiveR3/ClassIds.h"
#include "MediaPipelineTestSupport.h"

using namespace mptest;

namespace {

uint32_t Be24(const char* p)
{
    const uint8_t* u = reinterpret_cast<const uint8_t*>(p);
    return static_cast<uint32_t>(u[0] << 16 | u[1] << 8 | u[2]);
}

struct FlvTag
{
    int type;
    uint32_t timestamp;
    std::string body;
};

// The tags of `len` bytes that hold whole tags, each followed by its previous-tag size.
std::vector<FlvTag> WholeTags(const char* p, int len)
{
    std::vector<FlvTag> tags;
    int at = 0;
    while (at + 15 <= len)
    {
        FlvTag t;
        t.type = static_cast<uint8_t>(p[at]);
        const int size = static_cast<int>(Be24(p + at + 1));
        t.timestamp = Be24(p + at + 4) | static_cast<uint32_t>(static_cast<uint8_t>(p[at + 7])) << 24;
        EXPECT_LE(at + 11 + size + 4, len);
        if (at + 11 + size + 4 > len)
            break;
        t.body.assign(p + at + 11, static_cast<size_t>(size));
        EXPECT_EQ(Be24(p + at + 11 + size + 1), static_cast<uint32_t>(size + 11));
        tags.push_back(t);
        at += 11 + size + 4;
    }
    EXPECT_EQ(at, len) << "output ends on a tag boundary";
    return tags;
}

class PackagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadMediaPipeline());
        packager = Create<Ix_CodecStreamPackager>(clsid::kCodecStreamPackager);
        ASSERT_TRUE(packager);
        buffer.resize(1048576);
    }

    std::vector<AccessUnit> units(const std::string& file)
    {
        std::vector<AccessUnit> u = SplitAccessUnits(ReadFile(MediaPath(file)), CodecOfFileName(file));
        EXPECT_FALSE(u.empty()) << file;
        return u;
    }

    int open(const std::string& name, int* header_len, const AccessUnit* extradata = nullptr)
    {
        return packager->open_stream2(name, 704, 576, 25,
                                      extradata ? reinterpret_cast<const char*>(extradata->bytes.data()) : nullptr,
                                      extradata ? static_cast<int>(extradata->bytes.size()) : 0, buffer.data(),
                                      static_cast<int>(buffer.size()), header_len);
    }

    int input(const AccessUnit& u, int64_t ts, int* out_len, int out_size = -1)
    {
        return packager->input_data(u.key ? 1 : 2, reinterpret_cast<const char*>(u.bytes.data()),
                                    static_cast<int>(u.bytes.size()), ts, buffer.data(),
                                    out_size < 0 ? static_cast<int>(buffer.size()) : out_size, out_len);
    }

    XComPtr<Ix_CodecStreamPackager> packager;
    std::vector<char> buffer;
};

}  // namespace

TEST_F(PackagerTest, FlvHeaderComesFromOpenAndEachPacketGivesItsOwnTag)
{
    std::vector<AccessUnit> u = units("h264_352.h264");
    int header_len = -1;
    ASSERT_EQ(open(".flv", &header_len), 0);
    ASSERT_GT(header_len, 13);
    EXPECT_EQ(std::string(buffer.data(), 3), "FLV");
    std::vector<FlvTag> head = WholeTags(buffer.data() + 13, header_len - 13);
    ASSERT_EQ(head.size(), 2u);
    EXPECT_EQ(head[0].type, 18);                        // onMetaData
    EXPECT_EQ(head[1].type, 9);                         // the AVC sequence header ...
    EXPECT_EQ(static_cast<uint8_t>(head[1].body[0]), 0x17);
    EXPECT_EQ(head[1].body[1], 0);                      // ... from the default parameter sets
    for (size_t i = 0; i < 5; ++i)
    {
        int out_len = -1;
        ASSERT_EQ(input(u[i], 1000 + 40 * static_cast<int64_t>(i), &out_len), 0);
        std::vector<FlvTag> tags = WholeTags(buffer.data(), out_len);
        ASSERT_EQ(tags.size(), 1u) << "packet " << i << " came out in its own call";
        EXPECT_EQ(tags[0].type, 9);
        EXPECT_EQ(static_cast<uint8_t>(tags[0].body[0]), i == 0 ? 0x17 : 0x27);
        EXPECT_EQ(tags[0].timestamp, 1000 + 40 * i);
    }
    int trailer = -1;
    EXPECT_EQ(packager->close_stream2(buffer.data(), static_cast<int>(buffer.size()), &trailer), 0);
    std::vector<FlvTag> end = WholeTags(buffer.data(), trailer);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].body.substr(0, 2), std::string("\x17\x02", 2)) << "end of sequence";
}

TEST_F(PackagerTest, EqualTimestampsGetOneUnitMoreAndFrameTypeZeroWritesNothing)
{
    std::vector<AccessUnit> u = units("h264_352.h264");
    int header_len = 0;
    ASSERT_EQ(open("live.flv", &header_len), 0);
    int out_len = -1;
    ASSERT_EQ(input(u[0], 5000, &out_len), 0);
    ASSERT_EQ(input(u[1], 5000, &out_len), 0);
    std::vector<FlvTag> second = WholeTags(buffer.data(), out_len);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].timestamp, 5001u);
    ASSERT_EQ(input(u[2], 3000, &out_len), 0);  // behind: still one step on
    EXPECT_EQ(WholeTags(buffer.data(), out_len).at(0).timestamp, 5002u);

    out_len = -1;
    EXPECT_EQ(packager->input_data(0, reinterpret_cast<const char*>(u[3].bytes.data()),
                                   static_cast<int>(u[3].bytes.size()), 9000, buffer.data(),
                                   static_cast<int>(buffer.size()), &out_len), 0);
    EXPECT_EQ(out_len, 0);
    EXPECT_EQ(packager->input_data(2, "", 0, 9000, buffer.data(), static_cast<int>(buffer.size()), &out_len), 0);
    EXPECT_EQ(out_len, 0);
}

TEST_F(PackagerTest, HevcInFlvIsCodecTwelveWithAnnexBPayloadAndNoSequenceHeader)
{
    std::vector<AccessUnit> u = units("hevc_352.h265");
    int h264_header = 0;
    ASSERT_EQ(open(".flv", &h264_header), 0);
    const std::string h264(buffer.data(), static_cast<size_t>(h264_header));
    packager->close_stream();

    packager->set_codec(0, 174);
    int header_len = 0;
    ASSERT_EQ(open(".flv", &header_len), 0);
    std::vector<FlvTag> head = WholeTags(buffer.data() + 13, header_len - 13);
    ASSERT_EQ(head.size(), 1u) << "metadata only, no sequence header";
    // Byte for byte what FFmpeg's muxer writes for H.264, but for the codec id.
    std::string expected = h264.substr(0, static_cast<size_t>(header_len));
    const size_t id = expected.find("videocodecid");
    ASSERT_NE(id, std::string::npos);
    expected.replace(id + 13, 2, "\x40\x28", 2);  // 7.0 -> 12.0
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(header_len)), expected);

    for (size_t i = 0; i < 3; ++i)
    {
        int out_len = 0;
        ASSERT_EQ(input(u[i], 40 * static_cast<int64_t>(i + 1), &out_len), 0);
        std::vector<FlvTag> tags = WholeTags(buffer.data(), out_len);
        ASSERT_EQ(tags.size(), 1u);
        EXPECT_EQ(static_cast<uint8_t>(tags[0].body[0]), i == 0 ? 0x1C : 0x2C);
        EXPECT_EQ(tags[0].body.substr(1), std::string(u[i].bytes.begin(), u[i].bytes.end()));
    }
    int trailer = -1;
    EXPECT_EQ(packager->close_stream2(buffer.data(), static_cast<int>(buffer.size()), &trailer), 0);
    EXPECT_EQ(trailer, 0);
    // The codec id outlives the close.
    ASSERT_EQ(open(".flv", &header_len), 0);
    EXPECT_EQ(WholeTags(buffer.data() + 13, header_len - 13).size(), 1u);
}

TEST_F(PackagerTest, OpeningTwiceFailsAndClosingWithoutAnOpenStreamLeavesTheLengthAlone)
{
    int header_len = 0;
    int untouched = 12345;
    EXPECT_EQ(packager->close_stream2(buffer.data(), static_cast<int>(buffer.size()), &untouched), 0);
    EXPECT_EQ(untouched, 12345);
    ASSERT_EQ(open("a.mp4", &header_len), 0);
    EXPECT_EQ(open("b.flv", &header_len), -1);
    EXPECT_EQ(packager->open_stream("c.flv", nullptr, 0), -1);
    EXPECT_EQ(packager->close_stream(), 0);
    EXPECT_EQ(open("b.flv", &header_len), 0);
}

TEST_F(PackagerTest, Mp4TrailerReachesTheBufferWithTheLastFragment)
{
    std::vector<AccessUnit> u = units("h264_352.h264");
    int header_len = 0;
    ASSERT_EQ(open("clip.mp4", &header_len, &u[0]), 0);
    EXPECT_EQ(std::string(buffer.data() + 4, 4), "ftyp");
    int64_t during = 0;
    for (size_t i = 0; i < u.size(); ++i)
    {
        int out_len = 0;
        ASSERT_EQ(input(u[i], 40 * static_cast<int64_t>(i + 1), &out_len), 0);
        during += out_len;
    }
    int trailer = 0;
    ASSERT_EQ(packager->close_stream2(buffer.data(), static_cast<int>(buffer.size()), &trailer), 0);
    // The last group of pictures is held until the end: its fragment and the index come with
    // the trailer, in more than one flush.
    const std::string tail(buffer.data(), static_cast<size_t>(trailer));
    EXPECT_EQ(tail.substr(4, 4), "moof");
    EXPECT_NE(tail.find("mdat"), std::string::npos);
    EXPECT_NE(tail.find("mfra"), std::string::npos);
    EXPECT_GT(trailer, 10000);
    EXPECT_GT(during, 10000);
}

TEST_F(PackagerTest, OutputThatDoesNotFitFailsTheCallWhileTheSinkGetsEverything)
{
    std::vector<AccessUnit> u = units("h264_352.h264");
    RecordingSink sink;
    packager->set_callback(&sink);
    int header_len = 0;
    EXPECT_EQ(packager->open_stream2(".flv", 352, 288, 25, nullptr, 0, buffer.data(), 100, &header_len), -1)
        << "the header needs more than 100 bytes";
    ASSERT_EQ(open(".flv", &header_len), 0);
    const size_t after_header = sink.packets().size();
    int out_len = -1;
    EXPECT_EQ(input(u[0], 40, &out_len, 1000), -1) << "a key frame tag of " << u[0].bytes.size() << " bytes";
    EXPECT_EQ(out_len, 0);
    std::vector<Packet> got = sink.packets();
    std::string sunk;
    for (size_t i = after_header; i < got.size(); ++i)
        sunk.append(got[i].bytes.begin(), got[i].bytes.end());
    std::vector<FlvTag> tags = WholeTags(sunk.data(), static_cast<int>(sunk.size()));
    ASSERT_EQ(tags.size(), 1u) << "the whole tag reached the sink";
    EXPECT_EQ(static_cast<uint8_t>(tags[0].body[0]), 0x17);
    EXPECT_GT(sunk.size(), 1000u);
    // Not a write failure: the next packet with room goes through.
    EXPECT_EQ(input(u[1], 80, &out_len), 0);
    EXPECT_GT(out_len, 0);
}

TEST_F(PackagerTest, SinkOnlyStreamReceivesHeaderAndPackets)
{
    std::vector<AccessUnit> u = units("h264_352.h264");
    RecordingSink sink;
    packager->set_callback(&sink);
    ASSERT_EQ(packager->open_stream("sink.flv", nullptr, 0), 0);
    for (size_t i = 0; i < 4; ++i)
        ASSERT_EQ(packager->write_data(u[i].key ? 1 : 2, reinterpret_cast<const char*>(u[i].bytes.data()),
                                       static_cast<int>(u[i].bytes.size()), 40 * static_cast<int64_t>(i)),
                  0);
    std::string all;
    for (const Packet& p : sink.packets())
    {
        EXPECT_EQ(p.kind, 0);
        EXPECT_EQ(p.info.timestamp, 0);
        EXPECT_EQ(p.info.frame_type, 0);
        all.append(p.bytes.begin(), p.bytes.end());
    }
    EXPECT_EQ(all.substr(0, 3), "FLV");
    EXPECT_EQ(WholeTags(all.data() + 13, static_cast<int>(all.size()) - 13).size(), 2u + 4u);
}

TEST_F(PackagerTest, AFailedWriteRefusesEveryLaterWriteEvenAfterAReopen)
{
    std::vector<AccessUnit> u = units("h264_352.h264");
    ASSERT_EQ(packager->open_stream("sink.flv", nullptr, 0), 0);
    auto write = [&](size_t i, int64_t ts) {
        return packager->write_data(2, reinterpret_cast<const char*>(u[i].bytes.data()),
                                    static_cast<int>(u[i].bytes.size()), ts);
    };
    ASSERT_EQ(write(0, 1000), 0);
    EXPECT_EQ(write(1, 500), -1) << "write_data keeps timestamps as given: the muxer refuses this one";
    EXPECT_EQ(write(2, 2000), -1);
    packager->close_stream();
    int header_len = 0;
    ASSERT_EQ(open(".flv", &header_len), 0);
    int out_len = -1;
    EXPECT_EQ(input(u[3], 3000, &out_len), -1);
    EXPECT_EQ(out_len, 0);
}

TEST_F(PackagerTest, TheNameChoosesTheContainerAndUnknownNamesFallBackToTheHint)
{
    const AccessUnit key = units("h264_352.h264").at(0);
    const std::string raw(key.bytes.begin(), key.bytes.end());
    const std::string pack_start("\x00\x00\x01\xba", 4);
    const struct
    {
        const char* name;
        std::string starts;  // the first bytes of the header and the first packet
    } cases[] = {
        {"x.flv", "FLV"},
        {"dir/x.mp4", std::string("\x00\x00\x00\x1c" "ftyp", 8)},
        {"test.mpeg", pack_start},
        {"rec.xyz.mpeg", pack_start},
        {"a.mpeg.unknown", pack_start},  // the hint "mpeg"
        {"a.unknown", raw},              // the hint "h264": the packet as it is
        {"noextension", raw},
        {"x.h264", raw},
    };
    for (const auto& c : cases)
    {
        int header_len = -1;
        ASSERT_EQ(open(c.name, &header_len), 0) << c.name;
        std::string bytes(buffer.data(), static_cast<size_t>(header_len));
        int out_len = 0;
        ASSERT_EQ(input(key, 40, &out_len), 0) << c.name;
        bytes.append(buffer.data(), static_cast<size_t>(out_len));
        EXPECT_EQ(bytes.substr(0, c.starts.size()), c.starts) << c.name;
        packager->close_stream();
    }
}

TEST_F(PackagerTest, AHeaderTheMuxerRefusesFailsTheOpen)
{
    // MP4 on a stream needs fragments, which only open_stream2 asks for.
    EXPECT_EQ(packager->open_stream("sink.mp4", nullptr, 0), -1);
    packager->set_codec(0, 13);  // MPEG-4 Part 2: FLV has no tag for it
    int header_len = -1;
    EXPECT_EQ(open("x.flv", &header_len), -1);
    EXPECT_EQ(header_len, -1);
    packager->set_codec(0, 28);
    EXPECT_EQ(open("x.flv", &header_len), 0) << "nothing stayed open";
}

TEST_F(PackagerTest, MuxersThatWriteFilesOfTheirOwnAreRefused)
{
    // Playlists, segmenters and picture sequences would create files next to the name.
    for (const char* name : {"list.m3u8", "picture%03d.jpg", "still.png", "stream.mpd"})
    {
        int header_len = -1;
        EXPECT_EQ(open(name, &header_len), -1) << name;
        EXPECT_EQ(header_len, -1) << name;
    }
}
