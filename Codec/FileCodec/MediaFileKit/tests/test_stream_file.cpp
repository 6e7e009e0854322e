// The stream file of our own: FileEncoderZQ writes exactly the documented layout, FileAnalyzerZQ
// reads back every frame byte for byte, finds key frames by time, and reads on past damage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "FileAnalyzer.h"
#include "FileAnalyzerZQ.h"
#include "FileEncoderZQ.h"
#include "KitMedia.h"
#include "StreamFileFormat.h"
#include "Utils/StreamRecords.h"

using zqfile::StreamFrameRecord;

namespace {

struct Frame
{
    int type;
    int64_t ts;
    std::string data;
};

// Frames that look like a stream: a key frame every `gop`, 25 a second from `t0` (ms).
std::vector<Frame> SyntheticFrames(int n, int gop = 25, int64_t t0 = 1700000000000, size_t size = 300)
{
    std::vector<Frame> out;
    for (int i = 0; i < n; ++i)
    {
        std::string d(size + static_cast<size_t>(i % 7) * 13, '\0');
        for (size_t k = 0; k < d.size(); ++k)
            d[k] = static_cast<char>((i * 31 + static_cast<int>(k)) & 0xff);
        out.push_back({i % gop == 0 ? 1 : 2, t0 + i * 40, d});
    }
    return out;
}

bool WriteStreamFile(const std::string& path, const std::vector<Frame>& frames, int codec = kWireCodecH264)
{
    FileEncoderZQ w;
    StreamHeader1 h = StreamHeader1::Make(codec);
    if (w.open_file(path, const_cast<char*>(h.data()), StreamHeader1::kSize) != 0)
        return false;
    for (const Frame& f : frames)
        if (w.input_package(const_cast<char*>(f.data.data()), static_cast<int>(f.data.size()), f.type, f.ts) != 0)
            return false;
    return w.close_file() == 0;
}

std::vector<Frame> ReadBack(FileAnalyzerZQ& r, int limit = 1000000)
{
    std::vector<Frame> out;
    std::vector<char> buf(zqfile::kMaxPayload);
    for (int i = 0; i < limit; ++i)
    {
        int type = 0, len = 0;
        int64_t ts = 0;
        if (r.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) != 0)
            break;
        out.push_back({type, ts, std::string(buf.data(), static_cast<size_t>(len))});
    }
    return out;
}

StreamFrameRecord RecordAtOffset(const std::string& bytes, size_t at)
{
    return zqfile::RecordAt(reinterpret_cast<const uint8_t*>(bytes.data()), at);
}

class StreamFileTest : public ::testing::Test
{
protected:
    std::string file(const std::string& name) { return dir_.file(name); }
    TempDir dir_{"zqfile"};
};

// The bytes on disk: the header block, then 32-byte records back to back.
TEST_F(StreamFileTest, WriterLaysOutTheHeaderBlockAndTheRecords)
{
    const std::vector<Frame> frames = SyntheticFrames(5);
    FileEncoderZQ w;
    StreamHeader1 h = StreamHeader1::Make(kWireCodecHevc);
    ASSERT_EQ(0, w.open_file(file("a.zq"), const_cast<char*>(h.data()), StreamHeader1::kSize));
    for (const Frame& f : frames)
        ASSERT_EQ(0, w.input_package(const_cast<char*>(f.data.data()), static_cast<int>(f.data.size()),
                                     f.type | (3 << 16), f.ts));
    ASSERT_EQ(0, w.close_file());

    const std::string bytes = ReadFileBytes(file("a.zq"));
    ASSERT_EQ(0, std::memcmp(bytes.data(), h.data(), 256));
    EXPECT_EQ(std::string(4096 - 256, '\0'), bytes.substr(256, 4096 - 256));
    size_t at = 4096;
    int32_t prev = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        const StreamFrameRecord r = RecordAtOffset(bytes, at);
        EXPECT_EQ(0, std::memcmp(r.tag, "ZQ-VIDEO", 8));
        EXPECT_EQ(static_cast<int32_t>(frames[i].data.size()), r.length);
        EXPECT_EQ(frames[i].type, r.frame_type_lo);
        EXPECT_EQ(3, r.frame_type_hi);
        EXPECT_EQ(static_cast<int32_t>(i * 40), r.rel_time_ms);
        EXPECT_EQ(static_cast<int32_t>(frames[i].ts / 1000), r.abs_time_s);
        EXPECT_EQ(static_cast<int32_t>(i), r.frame_index);
        EXPECT_EQ(prev, r.prev_length);
        EXPECT_EQ(frames[i].data, bytes.substr(at + 32, frames[i].data.size()));
        prev = r.length;
        at += 32 + frames[i].data.size();
    }
    EXPECT_EQ(bytes.size(), at) << "no index and no trailer";
}

// Packets from a real file, written and read back: byte-identical, with types and times.
TEST_F(StreamFileTest, RoundTripOfARealStreamIsByteIdentical)
{
    ASSERT_TRUE(KitMedia::instance().ok());
    FileAnalyzer source;
    ASSERT_EQ(0, source.open_file(KitMedia::instance().path("clip.mp4")));
    std::vector<Frame> frames;
    std::vector<char> buf(2 << 20);
    int type = 0, len = 0;
    int64_t ts = 0;
    while (source.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0)
        frames.push_back({type, ts + 1000, std::string(buf.data(), static_cast<size_t>(len))});
    ASSERT_EQ(static_cast<size_t>(kClipFrames), frames.size());
    ASSERT_TRUE(WriteStreamFile(file("real.zq"), frames));

    FileAnalyzerZQ r;
    ASSERT_EQ(0, r.open_file(file("real.zq")));
    EXPECT_EQ(kWireCodecH264, r.get_video_codecid());
    StreamHeader1 h;
    ASSERT_EQ(0, r.get_stream_header(h));
    EXPECT_EQ(0, std::memcmp(h.bytes, StreamHeader1::Make(kWireCodecH264).bytes, 256));
    const std::vector<Frame> back = ReadBack(r);
    ASSERT_EQ(frames.size(), back.size());
    for (size_t i = 0; i < frames.size(); ++i)
    {
        ASSERT_EQ(frames[i].data, back[i].data) << "frame " << i;
        EXPECT_EQ(frames[i].type, back[i].type);
        EXPECT_EQ(frames[i].ts - frames[0].ts, back[i].ts);
    }
    std::string all;
    for (const Frame& f : back)
        all += f.data;
    std::ofstream(file("real.h264"), std::ios::binary) << all;
    EXPECT_EQ(kClipFrames, ProbeVideoFrames(file("real.h264"), "h264", true));
    EXPECT_TRUE(DecodesClean(file("real.h264"), "h264"));
}

// N records: the start point is record 1, the end point record N-2 (the last record ends
// exactly where the window does), so N-3 frames; one record: all zero.
TEST_F(StreamFileTest, PlayTimeAndFrameRateFromTheRecords)
{
    const struct
    {
        int records;
        int64_t total, playtime;
        int rate;
    } cases[] = {
        {1, 0, 0, 0},
        {4, 1, 0, 1},             // one second: start and end in the same second
        {52, 49, 2000, 24},       // 2.04 s: 49 frames over two whole seconds
        {251, 248, 9000, 27},     // 10 s
    };
    for (const auto& c : cases)
    {
        // 1700000000000 ms is a whole second: record i's second is i / 25.
        ASSERT_TRUE(WriteStreamFile(file("n.zq"), SyntheticFrames(c.records)));
        FileAnalyzerZQ r;
        ASSERT_EQ(0, r.open_file(file("n.zq")));
        EXPECT_EQ(c.playtime, r.get_playtime()) << c.records;
        EXPECT_EQ(c.rate, r.get_frame_rate()) << c.records;
        EXPECT_EQ(c.records, static_cast<int>(ReadBack(r).size()));
    }
}

TEST_F(StreamFileTest, TwoRecordsOneSecondApartWith25FramesBetweenGive25)
{
    std::vector<Frame> frames = SyntheticFrames(30);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i].ts = i <= 1 ? 1700000000000 : 1700000001000;  // index 1 and index 26 one second apart
    frames.resize(28);  // the end point is record 26
    ASSERT_TRUE(WriteStreamFile(file("r.zq"), frames));
    FileAnalyzerZQ r;
    ASSERT_EQ(0, r.open_file(file("r.zq")));
    EXPECT_EQ(25, r.get_frame_rate());
    EXPECT_EQ(1000, r.get_playtime());
}

TEST_F(StreamFileTest, SixBytesWriteNothingSevenWriteARecord)
{
    FileEncoderZQ w;
    ASSERT_EQ(0, w.open_file(file("s.zq"), nullptr, 0));
    char data[7] = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(0, w.input_package(data, 6, 1, 1000));
    ASSERT_EQ(0, w.close_file());
    EXPECT_EQ(4096u, ReadFileBytes(file("s.zq")).size());
    ASSERT_EQ(0, w.open_file(file("s.zq"), nullptr, 0));
    EXPECT_EQ(0, w.input_package(data, 7, 1, 1000));
    ASSERT_EQ(0, w.close_file());
    EXPECT_EQ(4096u + 32 + 7, ReadFileBytes(file("s.zq")).size());
}

// A frame at the bound is refused, so it never makes the rest of the file unreadable.
TEST_F(StreamFileTest, AFrameOverTheBoundIsRefusedAndTheFileStaysReadable)
{
    FileEncoderZQ w;
    ASSERT_EQ(0, w.open_file(file("big.zq"), nullptr, 0));
    std::vector<char> big(zqfile::kMaxPayload, 'b');
    std::string small(100, 's');
    EXPECT_EQ(0, w.input_package(&small[0], 100, 1, 1000));
    EXPECT_EQ(-1, w.input_package(big.data(), static_cast<int>(big.size()), 2, 1040));
    EXPECT_EQ(0, w.input_package(big.data(), static_cast<int>(big.size()) - 1, 2, 1080)) << "just below the bound";
    EXPECT_EQ(0, w.input_package(&small[0], 100, 2, 1120));
    ASSERT_EQ(0, w.close_file());
    FileAnalyzerZQ r;
    ASSERT_EQ(0, r.open_file(file("big.zq")));
    const std::vector<Frame> back = ReadBack(r);
    ASSERT_EQ(3u, back.size());
    EXPECT_EQ(zqfile::kMaxPayload - 1, static_cast<int64_t>(back[1].data.size()));
    EXPECT_EQ(small, back[2].data);
}

// One writer, two files: the second file's records count from 0 with its own base time.
TEST_F(StreamFileTest, TheWriterStartsAfreshForEveryFile)
{
    FileEncoderZQ w;
    std::string d(50, 'x');
    ASSERT_EQ(0, w.open_file(file("one.zq"), nullptr, 0));
    EXPECT_EQ(0, w.open_file(file("ignored.zq"), nullptr, 0)) << "a second open while one is open changes nothing";
    w.input_package(&d[0], 50, 1, 5000);
    w.input_package(&d[0], 60 - 10, 2, 5040);
    w.close_file();
    ASSERT_EQ(0, w.open_file(file("two.zq"), nullptr, 0));
    w.input_package(&d[0], 50, 1, 9000);
    w.close_file();
    EXPECT_EQ(std::string::npos, ReadFileBytes(file("ignored.zq")).find("ZQ")) << "never written";
    const StreamFrameRecord r = RecordAtOffset(ReadFileBytes(file("two.zq")), 4096);
    EXPECT_EQ(0, r.frame_index);
    EXPECT_EQ(0, r.prev_length);
    EXPECT_EQ(0, r.rel_time_ms);
    EXPECT_EQ(9, r.abs_time_s);
}

TEST_F(StreamFileTest, WriteFailuresAreReported)
{
    FileEncoderZQ w;
    EXPECT_EQ(-1, w.open_file(file("no_such_folder/x.zq"), nullptr, 0));
    ASSERT_EQ(0, w.open_file("/dev/full", nullptr, 0)) << "the header stays in the buffer";
    std::string d(1 << 20, 'f');
    int failed = 0;
    for (int i = 0; i < 4; ++i)
        failed += w.input_package(&d[0], static_cast<int>(d.size()), 1, 1000 + i) == -1 ? 1 : 0;
    EXPECT_GT(failed, 0) << "a full disk shows up as -1";
    w.close_file();
}

// A damaged record (its tag, or its length) costs that frame, not the rest of the file.
TEST_F(StreamFileTest, ReadingGoesOnPastADamagedRecord)
{
    const std::vector<Frame> frames = SyntheticFrames(60);
    ASSERT_TRUE(WriteStreamFile(file("good.zq"), frames));
    const std::string good = ReadFileBytes(file("good.zq"));
    auto offset_of = [&](size_t index) {
        size_t at = 4096;
        for (size_t i = 0; i < index; ++i)
            at += 32 + frames[i].data.size();
        return at;
    };
    const struct
    {
        const char* what;
        size_t record;
        size_t field;  // offset in the record
        std::string bytes;
    } damage[] = {
        {"tag", 20, 0, "XX"},
        {"length too large", 30, 8, std::string("\xff\xff\xff\x7f", 4)},
        {"negative length", 31, 8, std::string("\x00\x00\x00\x80", 4)},
        {"length too small", 40, 8, std::string("\x10\x00\x00\x00", 4)},
    };
    for (const auto& d : damage)
    {
        std::string bad = good;
        bad.replace(offset_of(d.record) + d.field, d.bytes.size(), d.bytes);
        std::ofstream(file("bad.zq"), std::ios::binary | std::ios::trunc) << bad;
        FileAnalyzerZQ r;
        ASSERT_EQ(0, r.open_file(file("bad.zq")));
        const std::vector<Frame> back = ReadBack(r);
        // Every frame but the damaged one comes back (a short length also cuts that frame).
        ASSERT_GE(back.size(), frames.size() - 1) << d.what;
        ASSERT_LE(back.size(), frames.size()) << d.what;
        EXPECT_EQ(frames.back().data, back.back().data) << d.what;
        size_t matched = 0;
        for (const Frame& f : back)
            for (const Frame& g : frames)
                matched += f.data == g.data ? 1 : 0;
        EXPECT_GE(matched, frames.size() - 1) << d.what;
    }
}

// After a seek the next frame is the key frame at or before the target; past the end clamps.
TEST_F(StreamFileTest, SeeksLandOnKeyFramesAtOrBeforeTheTarget)
{
    std::vector<Frame> frames = SyntheticFrames(751);  // 30 s, a key frame every second
    ASSERT_TRUE(WriteStreamFile(file("seek.zq"), frames));
    FileAnalyzerZQ r;
    ASSERT_EQ(0, r.open_file(file("seek.zq")));
    ASSERT_EQ(29000, r.get_playtime());
    for (int64_t target : {15000, 0, 28000, 7300, 1000, 29000, 999999})
    {
        ASSERT_EQ(0, r.set_pos(target));
        EXPECT_EQ(std::min<int64_t>(target, 29000), r.get_pos());
        const std::vector<Frame> next = ReadBack(r, 2);
        ASSERT_EQ(2u, next.size()) << target;
        EXPECT_EQ(1, next[0].type) << target;
        EXPECT_LE(next[0].ts, std::min<int64_t>(target, 29000) + 40) << target;
        EXPECT_GT(next[0].ts, std::min<int64_t>(target, 29000) - 2000) << target;
        EXPECT_EQ(next[0].ts + 40, next[1].ts);
    }
}

TEST_F(StreamFileTest, ASmallBufferGetsTheFrontOfAFrameAndTheNextReadTheNextFrame)
{
    const std::vector<Frame> frames = SyntheticFrames(3);
    ASSERT_TRUE(WriteStreamFile(file("small.zq"), frames));
    FileAnalyzerZQ r;
    ASSERT_EQ(0, r.open_file(file("small.zq")));
    char buf[10];
    int type = 0, len = 0;
    int64_t ts = 0;
    ASSERT_EQ(0, r.read_video_frame(type, buf, 10, len, ts));
    EXPECT_EQ(10, len);
    EXPECT_EQ(frames[0].data.substr(0, 10), std::string(buf, 10));
    const std::vector<Frame> rest = ReadBack(r);
    ASSERT_EQ(2u, rest.size());
    EXPECT_EQ(frames[1].data, rest[0].data);
}

TEST_F(StreamFileTest, AWrongMagicStillOpensAndItsHeaderComesBackAsStored)
{
    std::string bytes(4096, '\0');
    std::memcpy(&bytes[0], "NOT-A-STREAM", 12);
    const int32_t codec = kWireCodecHevc;
    std::memcpy(&bytes[164], &codec, 4);
    std::ofstream(file("magic.zq"), std::ios::binary) << bytes;
    FileAnalyzerZQ r;
    ASSERT_EQ(0, r.open_file(file("magic.zq")));
    EXPECT_EQ(kWireCodecHevc, r.get_video_codecid());
    StreamHeader1 h;
    ASSERT_EQ(0, r.get_stream_header(h));
    EXPECT_EQ(0, std::memcmp(h.bytes, bytes.data(), 256));
    EXPECT_EQ(0u, ReadBack(r).size());
}

TEST_F(StreamFileTest, ClosedAndShortFiles)
{
    FileAnalyzerZQ r;
    StreamHeader1 h;
    EXPECT_EQ(-1, r.get_stream_header(h));
    EXPECT_EQ(kWireCodecH264Old, r.get_video_codecid());
    EXPECT_EQ(25, r.get_frame_rate());
    EXPECT_EQ(-1, r.set_pos(0));
    EXPECT_EQ(-1, r.open_file(file("missing.zq")));
    std::ofstream(file("short.zq"), std::ios::binary) << std::string(4000, '\0');
    EXPECT_EQ(-1, r.open_file(file("short.zq")));
    EXPECT_EQ(nullptr, r.get_context(0));
}

// Offsets beyond 4 GiB: a sparse file whose last records lie past the 32-bit range.
TEST_F(StreamFileTest, LargeFilesAreScannedWith64BitOffsets)
{
    const std::vector<Frame> head = SyntheticFrames(3);
    ASSERT_TRUE(WriteStreamFile(file("large.zq"), head));
    // A hole of zeros (the reader finds no record in it), then a tail of records that goes on
    // with the indexes and times where the head would have got to.
    const int64_t tail_at = (int64_t(4) << 30) + 12345;
    std::vector<Frame> tail = SyntheticFrames(100, 25, 1700000000000 + 4000000);
    std::string bytes;
    int32_t prev = 0;
    for (size_t i = 0; i < tail.size(); ++i)
    {
        StreamFrameRecord r;
        std::memset(&r, 0, sizeof(r));
        std::memcpy(r.tag, "ZQ-VIDEO", 8);
        r.length = static_cast<int32_t>(tail[i].data.size());
        r.frame_type_lo = static_cast<int16_t>(tail[i].type);
        r.rel_time_ms = static_cast<int32_t>(tail[i].ts - 1700000000000);
        r.abs_time_s = static_cast<int32_t>(tail[i].ts / 1000);
        r.frame_index = static_cast<int32_t>(100000 + i);
        r.prev_length = prev;
        prev = r.length;
        bytes.append(reinterpret_cast<const char*>(&r), sizeof(r));
        bytes += tail[i].data;
    }
    const int fd = ::open(file("large.zq").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), tail_at));
    ::close(fd);

    FileAnalyzerZQ r;
    ASSERT_EQ(0, r.open_file(file("large.zq")));
    // Start: record 1 (second 1700000000); end: the tail's last but one record.
    EXPECT_EQ(static_cast<int64_t>((tail[98].ts / 1000 - 1700000000) * 1000), r.get_playtime());
    ASSERT_EQ(0, r.set_pos(r.get_playtime()));
    const std::vector<Frame> next = ReadBack(r, 1);
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(1, next[0].type);
    EXPECT_EQ(tail[75].data, next[0].data) << "the tail's last key frame before its end";
}

}  // namespace
