// The PS muxer and the PS parser against ffmpeg: ffprobe and ffmpeg's MPEG-PS demuxer read what
// the muxer writes; ffmpeg's VOB output, cut at random sizes and with damaged packs, goes
// through the parser, and what comes out decodes like ffmpeg's own demux of the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <thread>

#include "DeviceSource/PSParser.h"
#include "DeviceSource/PsMuxer.h"
#include "DeviceTestSupport.h"
#include "TestSupport.h"

using namespace devtest;

namespace {

std::string Media(const std::string& name)
{
    return std::string(DEVICE_TEST_MEDIA) + "/" + name;
}

// Standard output of a shell command ("" when it fails).
std::string Capture(const std::string& command)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return out;
    // Reads until end of file before pclose, so a command with much output is not left stuck on a
    // full pipe.
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
        out.append(buf, n);
    return pclose(p) == 0 ? out : std::string();
}

// The MD5 column of ffmpeg's framemd5 of the decoded pictures.
std::vector<std::string> DecodedMd5(const std::string& input_options)
{
    std::vector<std::string> md5;
    const std::string text = Capture("ffmpeg -nostdin -v quiet " + input_options + " -f framemd5 -");
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? text.size() : end + 1;
        // Lines beginning with # are the header of the listing. Of the rest only the text behind
        // the last comma is kept: timestamps differ between containers, and dropping them lets the
        // same pictures compare equal.
        if (line.empty() || line[0] == '#')
            continue;
        md5.push_back(line.substr(line.rfind(',') + 1));
    }
    return md5;
}

bool WriteBytes(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed after a short write too, and its result counts
    // because buffered bytes may fail only there.
    return std::fclose(f) == 0 && ok;
}

std::string MuxClip(const std::string& clip, int codec)
{
    std::vector<uint8_t> out;
    std::vector<std::string> frames = ClipFrames(clip);
    for (size_t k = 0; k < frames.size(); ++k)
    {
        // Relies on clips with a key frame every 25 frames. The clock runs at 90 kHz, so 3600
        // ticks are one frame at 25 a second and frame 25 is stamped 90000, one second in.
        const bool key = k % 25 == 0;
        psmux::AppendFrame(&out, reinterpret_cast<const uint8_t*>(frames[k].data()), frames[k].size(), key, codec,
                           k * 3600);
    }
    return std::string(out.begin(), out.end());
}

// Feeds `bytes` to a parser in random pieces of 1 to `max_piece` bytes, then waits for it to
// read everything and end.
std::vector<Delivery> Parse(PSParser::Build build, const std::string& bytes, unsigned seed, size_t max_piece = 65536,
                            const std::string& sample = "")
{
    // Declared before the parser and therefore destroyed after it, since the parser's thread
    // delivers into the sink.
    FrameSink sink;
    PSParser parser(build, &sink, sample);
    // A fixed seed gives the same cuts on every run, so a failure can be repeated.
    std::mt19937 random(seed);
    for (size_t at = 0; at < bytes.size();)
    {
        // The lower bound of 1 keeps the loop moving, and the minimum keeps the last piece inside
        // the data.
        const size_t n = std::min(bytes.size() - at, std::uniform_int_distribution<size_t>(1, max_piece)(random));
        EXPECT_EQ(0, parser.input(bytes.data() + at, static_cast<int>(n)));
        at += n;
    }
    // Marks the end of the data, so that the parser can drain what it holds and close instead of
    // waiting for more. The packets are fetched only after that, when the list is complete.
    parser.finish_input();
    EXPECT_TRUE(WaitUntil([&] { return parser.closed(); }, 30000));
    parser.stop();
    return sink.packets();
}

// Leaves out the header packets, which are not video; the rest is a raw elementary stream that
// ffmpeg can open with the clip's own demuxer.
std::string Concatenated(const std::vector<Delivery>& packets)
{
    std::string out;
    for (const Delivery& d : packets)
        if (!IsHeader(d))
            out += d.data;
    return out;
}

struct Clip
{
    const char* file;
    const char* demuxer;  // of the raw file
    int codec;
};

// GoogleTest finds this through the namespace of Clip, so it has to stay beside it. Failures then
// show the file name instead of the bytes of the struct.
void PrintTo(const Clip& c, std::ostream* os)
{
    *os << c.file;
}

class PsMediaTest : public ::testing::TestWithParam<Clip>
{
protected:
    // A fatal failure in SetUp keeps the test body from running, so a missing fixture is reported
    // once and not as a string of failed comparisons.
    void SetUp() override { ASSERT_FALSE(ClipFrames(Media("live.h264")).empty()) << "media fixture"; }
    TempDir dir{"ps_media"};
};

// The demuxer name becomes the suffix of the test because GoogleTest allows only letters, digits
// and underscores there, which rules out the dot in live.h264.
INSTANTIATE_TEST_SUITE_P(Codecs, PsMediaTest,
                         ::testing::Values(Clip{"live.h264", "h264", kWireCodecH264},
                                           Clip{"live.h265", "hevc", kWireCodecHevc}),
                         [](const ::testing::TestParamInfo<Clip>& i) { return std::string(i.param.demuxer); });

TEST_P(PsMediaTest, FfmpegReadsTheMuxersProgramStream)
{
    const Clip c = GetParam();
    const std::string ps = dir.file("muxed.ps");
    ASSERT_TRUE(WriteBytes(ps, MuxClip(Media(c.file), c.codec)));
    const size_t frames = ClipFrames(Media(c.file)).size();

    // Counting frames makes ffprobe decode the stream. Its error output is merged into the text,
    // so a complaint breaks the comparison with the single expected line, such as h264 and the
    // frame count.
    const std::string probe = Capture("ffprobe -v error -f mpeg -count_frames -show_entries "
                                      "stream=codec_name,nb_read_frames -of csv=p=0 " + ShellQuote(ps) + " 2>&1");
    EXPECT_EQ(std::string(c.codec == kWireCodecHevc ? "hevc" : "h264") + "," + std::to_string(frames) + "\n", probe);
    // No complaint from the demuxer or the decoder, and the same pictures as the raw clip.
    EXPECT_EQ("", Capture("ffmpeg -nostdin -v error -f mpeg -i " + ShellQuote(ps) + " -f null - 2>&1"));
    const std::vector<std::string> ours = DecodedMd5("-f mpeg -i " + ShellQuote(ps));
    EXPECT_EQ(frames, ours.size());
    // Compares against the raw clip decoded by the same ffmpeg, so a difference can only come from
    // the muxing.
    EXPECT_EQ(DecodedMd5("-f " + std::string(c.demuxer) + " -i " + ShellQuote(Media(c.file))), ours);
}

TEST_P(PsMediaTest, VobCutAtRandomSizesDecodesLikeFfmpegsDemux)
{
    const Clip c = GetParam();
    const std::string vob = dir.file("clip.vob");
    // The video is copied and not encoded again, so its pictures stay those of the clip.
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f " + std::string(c.demuxer) + " -i " +
                           ShellQuote(Media(c.file)) + " -c copy -f vob " + ShellQuote(vob)));
    const std::string bytes = ReadFileBytes(vob);
    for (unsigned seed : {1u, 2u})
    {
        SCOPED_TRACE(seed);
        // The second round feeds at most 512 bytes at a time, less than a 2048-byte VOB pack, so
        // packs and their headers are split across calls.
        const std::vector<Delivery> got = Parse(PSParser::kHikvisionPs, bytes, seed, seed == 1 ? 65536 : 512);
        ASSERT_GT(got.size(), 1u);
        EXPECT_EQ(c.codec, HeaderCodec(got[0]));
        EXPECT_EQ(25, got[1].info.frame_rate);
        // Key frames are the packets with FFmpeg's key flag: one a second in these clips.
        for (size_t i = 1; i < got.size(); ++i)
            EXPECT_EQ((i - 1) % 25 == 0 ? kFrameKey : kFrameOther, got[i].info.frame_type) << i;
        ASSERT_TRUE(WriteBytes(dir.file("ours.es"), Concatenated(got)));
        EXPECT_EQ(DecodedMd5("-f mpeg -i " + ShellQuote(vob)),
                  DecodedMd5("-f " + std::string(c.demuxer) + " -i " + ShellQuote(dir.file("ours.es"))));
    }
}

// Damage: 200 bytes of noise from the pack start at a quarter, a half and three quarters.
std::string Damaged(const std::string& bytes)
{
    // Collects the offset of each pack start code. The input must contain at least one, because
    // the list is indexed below.
    std::vector<size_t> packs;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, "\x00\x00\x01\xBA", 4) == 0)
            packs.push_back(i);
    std::string out = bytes;
    std::mt19937 random(5);
    for (double at : {0.25, 0.5, 0.75})
    {
        // With 100 packs the three fractions pick packs 25, 50 and 75.
        const size_t p = packs[static_cast<size_t>(packs.size() * at)];
        // The noise begins on the start code itself, so the pack can no longer be recognised and
        // the parser has to find the next one.
        for (size_t k = p; k < p + 200 && k < out.size(); ++k)
            out[k] = static_cast<char>(random() & 0xFF);
    }
    return out;
}

TEST_P(PsMediaTest, DamagedPacksResynchroniseAtTheNextPack)
{
    const Clip c = GetParam();
    const std::string vob = dir.file("clip.vob");
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f " + std::string(c.demuxer) + " -i " +
                           ShellQuote(Media(c.file)) + " -c copy -f vob " + ShellQuote(vob)));
    // The same damaged bytes go to ffmpeg and to the parser, so the two results can be compared.
    const std::string damaged = Damaged(ReadFileBytes(vob));
    ASSERT_TRUE(WriteBytes(dir.file("damaged.vob"), damaged));
    const std::vector<Delivery> got = Parse(PSParser::kHikvisionPs, damaged, 3, 8192);
    ASSERT_TRUE(WriteBytes(dir.file("ours.es"), Concatenated(got)));
    const std::vector<std::string> clean = DecodedMd5("-f mpeg -i " + ShellQuote(vob));
    const std::vector<std::string> theirs = DecodedMd5("-f mpeg -i " + ShellQuote(dir.file("damaged.vob")));
    const std::vector<std::string> ours =
        DecodedMd5("-f " + std::string(c.demuxer) + " -i " + ShellQuote(dir.file("ours.es")));
    // The stream goes on past every damaged pack, to its last frame.
    EXPECT_GE(got.size(), ClipFrames(Media(c.file)).size() * 9 / 10);
    EXPECT_EQ(theirs.size(), ours.size()) << "as many pictures as ffmpeg makes of the damaged file";
    // Every picture that ffmpeg's demux gets right despite the damage, ours gets right too.
    // (How a damaged stretch is concealed until the next key frame depends on where the
    // reads happen to cut it.)
    const std::set<std::string> right(clean.begin(), clean.end());
    const std::set<std::string> mine(ours.begin(), ours.end());
    size_t untouched = 0;
    for (const std::string& m : theirs)
    {
        // A picture that ffmpeg itself does not restore is no measure for the parser and is
        // skipped.
        if (!right.count(m))
            continue;
        ++untouched;
        EXPECT_TRUE(mine.count(m)) << "a picture ffmpeg decodes right is missing: " << m;
    }
    // Without this the loop would pass even if no picture had been compared at all.
    EXPECT_GE(untouched, 20u) << "at least a second of pictures away from the damage";
}

TEST(PsParser, TheVideoStreamIsDeliveredWhenAudioComesFirst)
{
    TempDir dir("ps_audio");
    const std::string vob = dir.file("av.vob");
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000 -f h264 -i " +
                           ShellQuote(Media("live.h264")) + " -map 0:a -map 1:v -shortest -c:v copy -c:a mp2 -f vob " +
                           ShellQuote(vob)));
    // Checks the premise of the test: grep fails when stream 0 is not audio, and Capture then
    // returns an empty string.
    ASSERT_NE("", Capture("ffprobe -v error -show_entries stream=index,codec_type -of csv=p=0 " + ShellQuote(vob) +
                          " | grep '^0,audio'"))
        << "audio is stream 0 of the file";
    const std::vector<Delivery> got = Parse(PSParser::kHikvisionPs, ReadFileBytes(vob), 4);
    ASSERT_GT(got.size(), 1u);
    EXPECT_EQ(kWireCodecH264, HeaderCodec(got[0]));
    const std::vector<std::string> clip = ClipFrames(Media("live.h264"));
    // The first packet behind the header must be the clip's first access unit byte for byte, which
    // audio data would not be.
    EXPECT_EQ(clip[0], got[1].data);
    EXPECT_GE(got.size(), clip.size() / 2);
}

TEST(PsParser, NoFrameOfTheSampleInFrontIsDelivered)
{
    TempDir dir("ps_sample");
    // The sample: one key frame of another clip, as a program stream.
    std::vector<uint8_t> sample;
    const std::vector<std::string> sub = ClipFrames(Media("sub.h264"));
    // Three frames stamped 0, 3600 and 7200, with only the first flagged as key. The clip must
    // hold at least three.
    for (size_t k = 0; k < 3; ++k)
        psmux::AppendFrame(&sample, reinterpret_cast<const uint8_t*>(sub[k].data()), sub[k].size(), k == 0, 27,
                           k * 3600);
    ASSERT_TRUE(WriteBytes(dir.file("hik.ps"), std::string(sample.begin(), sample.end())));
    // The sample comes from a different clip than the stream, so a sample frame that slipped
    // through would not equal the first frames of live.h264.
    const std::vector<Delivery> got =
        Parse(PSParser::kHikvisionPs, MuxClip(Media("live.h264"), 27), 5, 4096, dir.file("hik.ps"));
    const std::vector<std::string> clip = ClipFrames(Media("live.h264"));
    ASSERT_GT(got.size(), 2u);
    EXPECT_TRUE(IsHeader(got[0]));
    EXPECT_EQ(clip[0], got[1].data) << "the first frame after the header is the live stream's first key frame";
    EXPECT_EQ(clip[1], got[2].data);
}

TEST(PsParser, DahuaStreamsArriveWithoutTheirHead)
{
    std::string head = "DHAV";
    // Pads the four letters to a head of 40 bytes, all of which must be gone from what is
    // delivered.
    head.resize(40, '-');
    const std::string es = ReadFileBytes(Media("live.h264"));
    const std::vector<Delivery> got = Parse(PSParser::kDahuaEs, head + es, 6, 4096);
    const std::vector<std::string> clip = ClipFrames(Media("live.h264"));
    // One packet more than there are frames, for the stream header in front.
    ASSERT_EQ(clip.size() + 1, got.size());
    EXPECT_EQ(kWireCodecH264, HeaderCodec(got[0]));
    for (size_t i = 0; i < clip.size(); ++i)
        ASSERT_EQ(clip[i], got[i + 1].data) << i;
    // Without a head nothing is cut.
    const std::vector<Delivery> plain = Parse(PSParser::kDahuaEs, es, 7, 4096);
    // The same count as with the head, and an unchanged first frame, show that the cut depends on
    // the head being there.
    ASSERT_EQ(got.size(), plain.size());
    EXPECT_EQ(clip[0], plain[1].data);
}

TEST(PsParser, AChunkLargerThanTheBufferGoesInInPieces)
{
    FrameSink sink;
    PSParser parser(PSParser::kHikvisionPs, &sink, "");
    const std::string one = MuxClip(Media("big.h264"), 27);
    std::string ps;
    // Appends whole copies until the data exceeds twice the limit. The clip must load, since only
    // its bytes make the string grow.
    while (ps.size() <= 2 * PSParser::kPendingLimit)
        ps += one;
    ASSERT_GT(ps.size(), 2 * PSParser::kPendingLimit);
    // One call carries more than the buffer holds, so it can finish only while the parser's thread
    // keeps making room.
    EXPECT_EQ(0, parser.input(ps.data(), static_cast<int>(ps.size())));
    parser.finish_input();
    ASSERT_TRUE(WaitUntil([&] { return parser.closed(); }, 30000));
    // Only whole copies were joined, so the division is exact: three copies of a ten-frame clip
    // would have to give 30.
    EXPECT_EQ(ps.size() / one.size() * ClipFrames(Media("big.h264")).size(), static_cast<size_t>(parser.delivered()));
}

TEST(PsParser, AParserThatCouldNotOpenRefusesInputInsteadOfBlocking)
{
    FrameSink sink;
    PSParser parser(PSParser::kHikvisionPs, &sink, "");
    const std::string noise(300 * 1024, '\0');
    EXPECT_EQ(0, parser.input(noise.data(), static_cast<int>(noise.size())));
    ASSERT_TRUE(WaitUntil([&] { return parser.closed(); }, 20000)) << "probing zeros fails";
    // Three times the limit could not be taken without somebody draining the buffer. A prompt -1
    // shows that a closed parser refuses the data instead of waiting for room.
    const std::string more(3 * PSParser::kPendingLimit, '\0');
    const uint64_t t0 = NowMs();
    EXPECT_EQ(-1, parser.input(more.data(), static_cast<int>(more.size())));
    EXPECT_LT(NowMs() - t0, 1000u);
    // Not even a stream header reaches the sink.
    EXPECT_EQ(0u, sink.count());
}

TEST(PsParser, StopReleasesAnInputWaitingForRoom)
{
    FrameSink sink;
    PSParser parser(PSParser::kHikvisionPs, &sink, "");
    const std::string ps = MuxClip(Media("big.h264"), 27);
    ASSERT_EQ(0, parser.input(ps.data(), 200000));
    // Two packets, the header and the first frame, prove that the parser has finished opening the
    // stream before the sink is blocked.
    ASSERT_TRUE(sink.wait_for(2, 20000));
    sink.block(true);  // the parser's thread now waits in the sink
    // 1 means that the call has not returned; the tests here expect 0 or -1 from input.
    std::atomic<int> result{1};
    std::thread sdk([&] {
        const std::string more = ps + ps + ps + ps;
        result = parser.input(more.data(), static_cast<int>(more.size()));
    });
    // More than the buffer holds: the SDK's thread waits for room until the stop.
    EXPECT_FALSE(WaitUntil([&] { return result.load() != 1; }, 300));
    // The parser's thread is still held in the sink, so the test only requests the stop here and
    // does not wait for the thread. The waiting input must return -1 on that request alone.
    parser.request_stop();
    EXPECT_TRUE(WaitUntil([&] { return result.load() == -1; }, 5000));
    sdk.join();
    // The sink is opened before stop(), because the parser's thread cannot end while a delivery is
    // held.
    sink.block(false);
    parser.stop();
    EXPECT_TRUE(parser.closed());
}

TEST(PsParser, StopWhileWaitingForDataEndsTheThread)
{
    FrameSink sink;
    PSParser parser(PSParser::kHikvisionPs, &sink, "");
    const uint64_t t0 = NowMs();
    // No input was ever given, so the thread can only be waiting for data, and the stop has to
    // wake it.
    parser.stop();
    EXPECT_TRUE(parser.closed());
    EXPECT_LT(NowMs() - t0, 2000u);
    // After the stop even a single byte is refused, although the buffer is empty.
    EXPECT_EQ(-1, parser.input("x", 1));
}

}  // namespace
