// The packager's own pieces without FFmpeg: the H.265 FLV tag writer and the output that
// collects a call's bytes for the caller's buffer and the sink.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "FlvHevcWriter.h"
#include "PackagerOutput.h"

namespace {

uint32_t Be24(const std::vector<uint8_t>& d, size_t at) { return d[at] << 16 | d[at + 1] << 8 | d[at + 2]; }
uint32_t Be32(const std::vector<uint8_t>& d, size_t at) { return Be24(d, at) << 8 | d[at + 3]; }

struct Tag
{
    int type;
    uint32_t timestamp;
    std::vector<uint8_t> body;
};

// Walks the tags after the 9-byte file header, checking every previous-tag size.
std::vector<Tag> Tags(const std::vector<uint8_t>& d)
{
    std::vector<Tag> tags;
    size_t at = 9;
    EXPECT_EQ(Be32(d, at), 0u);
    at += 4;
    while (at + 11 <= d.size())
    {
        Tag t;
        t.type = d[at];
        const uint32_t size = Be24(d, at + 1);
        t.timestamp = Be24(d, at + 4) | static_cast<uint32_t>(d[at + 7]) << 24;
        EXPECT_EQ(Be24(d, at + 8), 0u) << "stream id";
        EXPECT_LE(at + 11 + size + 4, d.size());
        t.body.assign(d.begin() + static_cast<ptrdiff_t>(at + 11), d.begin() + static_cast<ptrdiff_t>(at + 11 + size));
        EXPECT_EQ(Be32(d, at + 11 + size), size + 11) << "previous tag size";
        at += 11 + size + 4;
        tags.push_back(t);
    }
    EXPECT_EQ(at, d.size());
    return tags;
}

class CollectingSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override
    {
        kinds.push_back(kind);
        bytes.insert(bytes.end(), data, data + len);
        FrameInfo zero;
        std::memset(&zero, 0, sizeof(zero));
        all_zero_info = all_zero_info && info && std::memcmp(info, &zero, sizeof(zero)) == 0;
        return 0;
    }
    std::vector<int> kinds;
    std::string bytes;
    bool all_zero_info = true;
};

}  // namespace

TEST(FlvHevcWriter, HeaderIsVideoOnlyWithCodecTwelveInTheMetadata)
{
    std::vector<uint8_t> out;
    FlvHevcWriter::AppendHeader(&out, 704, 576, 2097152);
    ASSERT_GE(out.size(), 13u);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "FLV");
    EXPECT_EQ(out[3], 1);
    EXPECT_EQ(out[4], 0x01) << "video only";
    EXPECT_EQ(Be32(out, 5), 9u);
    std::vector<Tag> tags = Tags(out);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].type, 18);
    const std::string body(tags[0].body.begin(), tags[0].body.end());
    EXPECT_NE(body.find("onMetaData"), std::string::npos);
    // "videocodecid" then an AMF number 12.0 (0x4028000000000000).
    const size_t id = body.find("videocodecid");
    ASSERT_NE(id, std::string::npos);
    EXPECT_EQ(body.substr(id + 12, 9), std::string("\x00\x40\x28\x00\x00\x00\x00\x00\x00", 9));
}

TEST(FlvHevcWriter, PacketsAreOneFlagsByteThenTheAnnexBBytesStampedWithTheirDts)
{
    FlvHevcWriter writer;
    std::vector<uint8_t> out(13, 0);
    out[0] = 'F';  // a stand-in file header for Tags()
    const uint8_t key[] = {0, 0, 0, 1, 0x40, 0x01, 0x0c, 0, 0, 1, 0x26, 0x01, 0xaf};
    const uint8_t other[] = {0, 0, 1, 0x02, 0x01, 0xd0};
    ASSERT_TRUE(writer.append_packet(&out, key, sizeof(key), true, 1000));
    ASSERT_TRUE(writer.append_packet(&out, other, sizeof(other), false, 1040));
    ASSERT_TRUE(writer.append_packet(&out, other, sizeof(other), false, 1040));  // equal dts is fine
    ASSERT_TRUE(writer.append_packet(&out, other, sizeof(other), false, 0x1000000 + 1000));
    std::vector<Tag> tags = Tags(out);
    ASSERT_EQ(tags.size(), 4u);
    EXPECT_EQ(tags[0].type, 9);
    EXPECT_EQ(tags[0].timestamp, 1000u);
    EXPECT_EQ(tags[1].timestamp, 1040u);
    EXPECT_EQ(tags[3].timestamp, 0x1000000u + 1000) << "the extended timestamp byte";
    EXPECT_EQ(tags[0].body[0], 0x1C);
    EXPECT_EQ(tags[1].body[0], 0x2C);
    EXPECT_EQ(std::vector<uint8_t>(tags[0].body.begin() + 1, tags[0].body.end()),
              std::vector<uint8_t>(key, key + sizeof(key)));
    EXPECT_EQ(std::vector<uint8_t>(tags[1].body.begin() + 1, tags[1].body.end()),
              std::vector<uint8_t>(other, other + sizeof(other)));
}

TEST(FlvHevcWriter, RefusesEmptyOversizedAndBackwardPacketsWithoutWriting)
{
    FlvHevcWriter writer;
    std::vector<uint8_t> out;
    const uint8_t byte = 0x26;
    EXPECT_FALSE(writer.append_packet(&out, nullptr, 0, true, 0));
    EXPECT_FALSE(writer.append_packet(&out, &byte, 0, true, 0));
    std::vector<uint8_t> huge(FlvHevcWriter::kMaxPacketBytes + 1, 0);
    EXPECT_FALSE(writer.append_packet(&out, huge.data(), huge.size(), true, 0));
    EXPECT_FALSE(writer.append_packet(&out, &byte, 1, true, -40));
    EXPECT_TRUE(out.empty());
    huge.resize(FlvHevcWriter::kMaxPacketBytes);
    EXPECT_TRUE(writer.append_packet(&out, huge.data(), huge.size(), true, 100));
    EXPECT_EQ(Be24(out, 1), 0xFFFFFFu) << "the largest tag";
    const size_t before = out.size();
    EXPECT_FALSE(writer.append_packet(&out, &byte, 1, false, 99));
    EXPECT_EQ(out.size(), before);
}

TEST(PackagerOutput, EveryWriteOfACallIsAppendedAndTheSinkGetsAll)
{
    CollectingSink sink;
    PackagerOutput output;
    output.set_sink(&sink);
    char buffer[16];
    output.begin(buffer, sizeof(buffer));
    output.write(reinterpret_cast<const uint8_t*>("abcde"), 5);
    output.write(reinterpret_cast<const uint8_t*>("fgh"), 3);
    EXPECT_EQ(output.end(), 8);
    EXPECT_EQ(std::string(buffer, 8), "abcdefgh");
    EXPECT_EQ(sink.bytes, "abcdefgh");
    EXPECT_EQ(sink.kinds, (std::vector<int>{0, 0}));
    EXPECT_TRUE(sink.all_zero_info);
}

TEST(PackagerOutput, OutputLargerThanTheBufferFailsTheCallButReachesTheSink)
{
    CollectingSink sink;
    PackagerOutput output;
    output.set_sink(&sink);
    char buffer[8];
    output.begin(buffer, sizeof(buffer));
    output.write(reinterpret_cast<const uint8_t*>("abcde"), 5);
    output.write(reinterpret_cast<const uint8_t*>("fghij"), 5);
    output.write(reinterpret_cast<const uint8_t*>("k"), 1);
    EXPECT_EQ(output.end(), -1);
    EXPECT_EQ(output.call_bytes(), 11);
    EXPECT_EQ(sink.bytes, "abcdefghijk");
    // The next call starts afresh.
    output.begin(buffer, sizeof(buffer));
    output.write(reinterpret_cast<const uint8_t*>("xy"), 2);
    EXPECT_EQ(output.end(), 2);
    // Without a buffer only the sink receives bytes, and nothing counts as placed.
    output.begin(nullptr, 100);
    output.write(reinterpret_cast<const uint8_t*>("z"), 1);
    EXPECT_EQ(output.end(), 0);
    EXPECT_EQ(sink.bytes, "abcdefghijkxyz");
}
