// FileAnalyzer (an exported class, linked from MediaFileKit.so) on media that ffmpeg makes in
// every container the system meets, checked against ffprobe and ffmpeg's own decoding.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <sstream>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/codec_id.h>
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
}

#include "FileAnalyzer.h"
#include "KitMedia.h"
#include "PeerProcess.h"
#include "Utils/AnnexBFilter.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"

namespace {

std::vector<ReadFrame> ReadAll(FileAnalyzer& a, int limit = 100000)
{
    std::vector<ReadFrame> frames;
    std::vector<char> buf(2 << 20);
    for (int i = 0; i < limit; ++i)
    {
        int type = 0, len = 0;
        int64_t ts = 0;
        if (a.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) != 0)
            break;
        frames.push_back({type, ts, std::string(buf.data(), static_cast<size_t>(len))});
    }
    return frames;
}

// Every frame as its size and MD5, as ffmpeg's framemd5 muxer writes them.
std::vector<std::string> FrameSums(const std::vector<ReadFrame>& frames)
{
    std::vector<std::string> sums;
    for (const ReadFrame& f : frames)
    {
        uint8_t md5[16];
        av_md5_sum(md5, reinterpret_cast<const uint8_t*>(f.data.data()), f.data.size());
        char hex[33];
        for (int i = 0; i < 16; ++i)
            std::snprintf(hex + 2 * i, 3, "%02x", md5[i]);
        sums.push_back(std::to_string(f.data.size()) + " " + hex);
    }
    return sums;
}

// What `ffmpeg -c copy -bsf:v <filter>` makes of the file's video, frame by frame.
std::vector<std::string> FfmpegFrameSums(const std::string& path, const std::string& demuxer, const char* filter)
{
    std::istringstream lines(CommandOutput("ffmpeg -nostdin -v error " +
                                           (demuxer.empty() ? "" : "-f " + demuxer + " ") + "-i " + ShellQuote(path) +
                                           " -map 0:v -c copy -bsf:v " + filter + " -f framemd5 -"));
    std::vector<std::string> sums;
    for (std::string line; std::getline(lines, line);)
    {
        std::vector<std::string> fields;
        std::istringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(TrimBlanks(field));
        if (line[0] != '#' && fields.size() >= 6)  // side data may follow
            sums.push_back(fields[4] + " " + fields[5]);
    }
    return sums;
}

// A file's video packets as FFmpeg's demuxer gives them; the demuxer owns their stream.
class Demuxed
{
public:
    explicit Demuxed(const std::string& path)
    {
        if (avformat_open_input(&ctx_, path.c_str(), nullptr, nullptr) == 0 &&
            avformat_find_stream_info(ctx_, nullptr) >= 0)
            index_ = av_find_best_stream(ctx_, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    }
    ~Demuxed() { avformat_close_input(&ctx_); }
    const AVStream* stream() const { return index_ >= 0 ? ctx_->streams[index_] : nullptr; }
    // The bytes of the n-th video packet; empty when there are fewer.
    std::string packet(int n)
    {
        AVPacket* p = av_packet_alloc();
        std::string bytes;
        while (av_read_frame(ctx_, p) >= 0)
        {
            const bool hit = p->stream_index == index_ && n-- == 0;
            if (hit)
                bytes.assign(reinterpret_cast<const char*>(p->data), static_cast<size_t>(p->size));
            av_packet_unref(p);
            if (hit)
                break;
        }
        av_packet_free(&p);
        return bytes;
    }

private:
    AVFormatContext* ctx_ = nullptr;
    int index_ = -1;
};

// `bytes` as a packet of `stream` through AnnexBFilter, or through FFmpeg's filter named
// `ffmpeg_filter`; "dropped" when refused.
std::string Filtered(const AVStream* stream, const std::string& bytes, const char* ffmpeg_filter = nullptr)
{
    AVPacket* p = av_packet_alloc();
    av_new_packet(p, static_cast<int>(bytes.size()));
    std::memcpy(p->data, bytes.data(), bytes.size());
    bool ok = false;
    AnnexBFilter ours;
    AVBSFContext* bsf = nullptr;
    if (!ffmpeg_filter)
        ok = ours.convert(stream, p);
    else if (av_bsf_alloc(av_bsf_get_by_name(ffmpeg_filter), &bsf) == 0 &&
             avcodec_parameters_copy(bsf->par_in, stream->codecpar) >= 0 && av_bsf_init(bsf) == 0)
        ok = av_bsf_send_packet(bsf, p) == 0 && av_bsf_receive_packet(bsf, p) == 0;
    const std::string out =
        ok ? std::string(reinterpret_cast<const char*>(p->data), static_cast<size_t>(p->size)) : "dropped";
    av_bsf_free(&bsf);
    av_packet_free(&p);
    return out;
}

ReadFrame ReadOne(FileAnalyzer& a)
{
    std::vector<char> buf(2 << 20);
    int type = -1, len = 0;
    int64_t ts = -1;
    if (a.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) != 0)
        return {-1, -1, ""};
    return {type, ts, std::string(buf.data(), static_cast<size_t>(len))};
}

class FileAnalyzerClips : public ::testing::TestWithParam<KitClip>
{
protected:
    void SetUp() override { ASSERT_TRUE(KitMedia::instance().ok()); }
    std::string path() const { return KitMedia::instance().path(GetParam().name); }
};

// Every frame, in order, as Annex B: as many as ffprobe counts, the first a key frame at 0,
// one key frame a second, and the dump decodes clean with the source's frame count.
TEST_P(FileAnalyzerClips, ReadsEveryFrameAsAnnexB)
{
    const KitClip& clip = GetParam();
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(path()));
    EXPECT_EQ(clip.wire_codec, a.get_video_codecid());
    EXPECT_EQ(25, a.get_frame_rate());
    EXPECT_NEAR(kClipMs, a.get_playtime(), 100) << "play time of " << clip.name;

    const std::vector<ReadFrame> frames = ReadAll(a);
    ASSERT_EQ(ProbeVideoFrames(path(), clip.format), static_cast<int>(frames.size()));
    ASSERT_EQ(static_cast<size_t>(kClipFrames), frames.size());
    EXPECT_EQ(1, frames[0].type);
    EXPECT_EQ(0, frames[0].ts);
    int keys = 0;
    for (size_t i = 0; i < frames.size(); ++i)
    {
        ASSERT_TRUE(IsAnnexB(frames[i].data)) << "frame " << i;
        EXPECT_EQ(frames[i].type == 1, HoldsIdr(frames[i].data, clip.wire_codec)) << "frame " << i;
        EXPECT_NEAR(static_cast<double>(i) * 40, static_cast<double>(frames[i].ts), 1.0) << "frame " << i;
        keys += frames[i].type == 1 ? 1 : 0;
    }
    EXPECT_EQ(kClipFrames / 25, keys);
    const std::string dump = KitMedia::instance().scratch(std::string(clip.name) + ".es");
    ASSERT_TRUE(WriteFrames(frames, dump));
    const char* es = clip.wire_codec == kWireCodecHevc ? "hevc" : "h264";
    EXPECT_EQ(kClipFrames, ProbeVideoFrames(dump, es, true));
    EXPECT_TRUE(DecodesClean(dump, es));
    EXPECT_EQ(-1, ReadOne(a).type) << "nothing after the end";
    EXPECT_EQ(0, a.close_file());
}

// A seek lands on the key frame at or before the target (timestamped files) or on the first
// key frame after the target's share of the bytes (raw streams); and the frames go on from it.
TEST_P(FileAnalyzerClips, SeeksLandOnKeyFrames)
{
    const KitClip& clip = GetParam();
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(path()));
    ReadAll(a, 20);
    for (int64_t target : {3000, 1500, 0, 5000, 2040})
    {
        ASSERT_EQ(0, a.set_pos(target)) << target;
        const ReadFrame first = ReadOne(a);
        ASSERT_EQ(1, first.type) << clip.name << " after a seek to " << target;
        EXPECT_TRUE(HoldsIdr(first.data, clip.wire_codec));
        if (clip.timestamps)
        {
            EXPECT_LE(first.ts, target) << clip.name;
            EXPECT_GT(first.ts, target - 1000) << clip.name;
            EXPECT_EQ(0, first.ts % 1000) << "key frames are on whole seconds";
        }
        else
        {
            EXPECT_NEAR(static_cast<double>(target), static_cast<double>(first.ts), 1500.0) << clip.name;
        }
        const ReadFrame next = ReadOne(a);
        EXPECT_EQ(2, next.type);
        EXPECT_NEAR(static_cast<double>(first.ts + 40), static_cast<double>(next.ts), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Containers, FileAnalyzerClips, ::testing::ValuesIn(KitClips()),
                         [](const ::testing::TestParamInfo<KitClip>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return n;
                         });

class FileAnalyzerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(KitMedia::instance().ok()); }
    static std::string clip(const std::string& name) { return KitMedia::instance().path(name); }
};

// One analyzer, one file after the other: the second starts with its own key frame at 0.
TEST_F(FileAnalyzerTest, EveryFileStartsAfresh)
{
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(clip("clip.mp4")));
    ReadAll(a, 37);
    ASSERT_EQ(0, a.close_file());
    ASSERT_EQ(0, a.open_file(clip("clip.ts")));
    const ReadFrame first = ReadOne(a);
    EXPECT_EQ(1, first.type);
    EXPECT_EQ(0, first.ts);
    EXPECT_EQ(40, ReadOne(a).ts);
}

TEST_F(FileAnalyzerTest, AFileWithoutVideoDoesNotOpen)
{
    FileAnalyzer a;
    EXPECT_EQ(-1, a.open_file(clip("audio_only.m4a")));
    EXPECT_EQ(-1, ReadOne(a).type);
    EXPECT_EQ(-1, a.set_pos(1000));
    EXPECT_EQ(0, a.get_video_codecid());
    EXPECT_EQ(0, a.close_file());
}

// A local path is a file and nothing else: FFmpeg's other protocols never see it.
TEST_F(FileAnalyzerTest, LocalPathsAreOnlyEverReadAsFiles)
{
    const std::string mp4 = clip("clip.mp4");
    const std::string inputs[] = {
        "",
        clip("no_such_file.mp4"),
        "concat:" + mp4 + "|" + mp4,
        "subfile,,start,0,end,0,,:" + mp4,
        "pipe:0",
        "http://127.0.0.1:1/clip.mp4",
        "/dev/null",
        KitMedia::instance().path(""),
    };
    for (const std::string& in : inputs)
    {
        FileAnalyzer a;
        EXPECT_EQ(-1, a.open_file(in)) << in;
        EXPECT_EQ(-1, ReadOne(a).type) << in;
    }
    FileAnalyzer a;
    EXPECT_EQ(0, a.open_file("file:" + mp4)) << "a file: URL names a file";
    EXPECT_EQ(kClipFrames, static_cast<int>(ReadAll(a).size()));
}

// Raw streams have no duration: the play time comes from counting their frames.
TEST_F(FileAnalyzerTest, RawStreamsGetAPlayTimeFromTheirFrames)
{
    for (const char* name : {"clip.264", "clip.265"})
    {
        FileAnalyzer a;
        ASSERT_EQ(0, a.open_file(clip(name))) << name;
        EXPECT_NEAR(kClipMs, a.get_playtime(), 40) << name;
        const std::vector<ReadFrame> frames = ReadAll(a);
        ASSERT_EQ(static_cast<size_t>(kClipFrames), frames.size());
        EXPECT_EQ(0, frames[0].ts);
        EXPECT_EQ(40 * (kClipFrames - 1), frames.back().ts) << name;
    }
}

// A file whose container names no duration but whose packets carry timestamps: the estimate
// reads its first and last timestamps.
TEST_F(FileAnalyzerTest, ContainerWithoutDurationGetsItFromTimestamps)
{
    const std::string path = KitMedia::instance().scratch("no_duration.mkv");
    // Written to a pipe, the muxer can neither seek back for the duration nor write cues.
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(clip("clip.mp4")) +
                           " -c copy -f matroska - > " + ShellQuote(path)));
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(path));
    EXPECT_NEAR(kClipMs, a.get_playtime(), 100);
    ASSERT_EQ(0, a.set_pos(4000));
    const ReadFrame f = ReadOne(a);
    EXPECT_EQ(1, f.type);
    EXPECT_LE(f.ts, 4000);
}

// A codec without an Annex B form (here MJPEG) is handed out as the container holds it.
TEST_F(FileAnalyzerTest, OtherCodecsPassUnchanged)
{
    const std::string path = KitMedia::instance().scratch("mjpeg.mkv");
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 1 -c:v mjpeg "
                           "-pix_fmt yuvj420p " + ShellQuote(path)));
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(path));
    EXPECT_EQ(static_cast<int>(AV_CODEC_ID_MJPEG), a.get_video_codecid()) << "no stream-header number: FFmpeg's own";
    const std::vector<ReadFrame> frames = ReadAll(a);
    ASSERT_EQ(25u, frames.size());
    for (const ReadFrame& f : frames)
        EXPECT_EQ(std::string("\xff\xd8"), f.data.substr(0, 2));
}

// MPEG-4 Part 2 in MP4 keeps its VOL header in the container: every key frame comes out with it
// in front, byte for byte as ffmpeg's dump_extra filter puts it, so each decodes by itself.
TEST_F(FileAnalyzerTest, Mpeg4KeyFramesCarryTheirConfiguration)
{
    KitMedia& media = KitMedia::instance();
    const std::string mp4 = media.scratch("mpeg4.mp4"), expected = media.scratch("mpeg4.m4v");
    ASSERT_TRUE(
        RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 2 -c:v mpeg4 "
                   "-g 25 -bf 0 " +
                   ShellQuote(mp4)));
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(mp4) + " -c copy -bsf:v dump_extra -f m4v " +
                           ShellQuote(expected)));
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(mp4));
    EXPECT_EQ(kWireCodecMpeg4Old, a.get_video_codecid());
    const std::vector<ReadFrame> frames = ReadAll(a);
    ASSERT_EQ(50u, frames.size());
    std::string all;
    for (const ReadFrame& f : frames)
        all += f.data;
    EXPECT_EQ(ReadFileBytes(expected), all);
}

// The stream header's numbers for the codecs the system decodes; FFmpeg's own for the others,
// except where FFmpeg's number is a decoded codec's in the header's numbering (rawvideo is 13).
TEST_F(FileAnalyzerTest, CodecIdsAreTheStreamHeadersOrNoneThatMisleads)
{
    const struct
    {
        const char* name;
        const char* encode;
        int codec;
    } cases[] = {
        {"id_mpeg4.avi", "-c:v mpeg4", kWireCodecMpeg4Old},
        {"id_vp9.webm", "-c:v libvpx-vp9 -deadline realtime", static_cast<int>(AV_CODEC_ID_VP9)},
        {"id_raw.avi", "-c:v rawvideo -pix_fmt yuv420p", 0},
    };
    for (const auto& c : cases)
    {
        const std::string path = KitMedia::instance().scratch(c.name);
        ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=25 -t 1 " +
                               std::string(c.encode) + " " + ShellQuote(path)));
        FileAnalyzer a;
        ASSERT_EQ(0, a.open_file(path)) << c.name;
        EXPECT_EQ(c.codec, a.get_video_codecid()) << c.name;
    }
}

// Frames of length-prefixed files are what FFmpeg's own Annex B filter makes of them, byte for
// byte; those of Annex B files (MPEG-TS, raw) what that filter passes through unchanged. Small
// pictures are the point: a NAL unit of 256 to 511 bytes has a length that begins 00 00 01.
TEST_F(FileAnalyzerTest, FramesAreWhatFfmpegsAnnexBFilterGives)
{
    const struct
    {
        const char* name;
        const char* codec;
        const char* size;
        int fps;
        double seconds;
        const char* demuxer;
    } cases[] = {
        {"small60.mp4", "h264", "320x240", 60, 3, ""},   {"small60_hevc.mp4", "h265", "320x240", 60, 5, ""},
        {"tiny.mov", "h264", "160x120", 25, 2, ""},      {"tiny_hevc.mkv", "h265", "160x120", 25, 2, ""},
        {"tiny.flv", "h264", "96x64", 30, 2, ""},        {"small60.ts", "h264", "320x240", 60, 2, ""},
        {"small.265", "h265", "160x120", 25, 2, "hevc"},
    };
    for (const auto& c : cases)
    {
        ClipSpec clip = SmallPicturesClip(c.codec, c.size, c.fps, c.seconds);
        clip.format = c.demuxer;
        const std::string path = KitMedia::instance().scratch(c.name);
        ASSERT_TRUE(MakeClip(path, clip)) << c.name;
        const std::vector<std::string> expected =
            FfmpegFrameSums(path, c.demuxer, clip.codec == "h265" ? "hevc_mp4toannexb" : "h264_mp4toannexb");
        ASSERT_EQ(static_cast<size_t>(c.fps * c.seconds), expected.size()) << c.name;
        FileAnalyzer a;
        ASSERT_EQ(0, a.open_file(path)) << c.name;
        const std::vector<std::string> got = FrameSums(ReadAll(a));
        ASSERT_EQ(expected.size(), got.size()) << c.name;
        size_t differ = 0;
        for (size_t i = 0; i < got.size(); ++i)
            differ += got[i] == expected[i] ? 0 : 1;
        EXPECT_EQ(0u, differ) << c.name << ": frames that differ from ffmpeg's, of " << got.size();
    }
}

// Whether a packet is converted follows from its stream, not from its first bytes: in an MP4
// (avcC) stream a packet that begins 00 00 00 01 is converted when it reads as length-prefixed
// units (a first unit of one byte) and taken as it is when it does not (an Annex B sample); in
// an Annex B stream (MPEG-TS) every packet passes, also one with a three-byte start code.
TEST_F(FileAnalyzerTest, TheStreamDecidesWhetherAPacketIsConverted)
{
    const std::string mp4 = KitMedia::instance().scratch("decide.mp4");
    const std::string es = KitMedia::instance().scratch("decide.264");
    const std::string ts = KitMedia::instance().scratch("decide.ts");
    ClipSpec clip;
    clip.seconds = 0.4;
    ASSERT_TRUE(MakeClip(mp4, clip));
    ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(mp4) + " -c copy -bsf:v h264_mp4toannexb " +
                           ShellQuote(es) + " -c copy " + ShellQuote(ts)));
    Demuxed in_mp4(mp4), in_es(es), in_ts(ts);
    ASSERT_TRUE(in_mp4.stream() && in_es.stream() && in_ts.stream());
    const std::string one_byte_unit = std::string("\0\0\0\1\x0a", 5) + in_mp4.packet(1);  // end of sequence first
    const std::string annexb_sample = in_es.packet(2);
    const std::string short_start_code = in_ts.packet(3).substr(1);
    ASSERT_EQ(std::string("\0\0\0\1", 4), annexb_sample.substr(0, 4));
    ASSERT_EQ(std::string("\0\0\1", 3), short_start_code.substr(0, 3));
    const std::string converted = Filtered(in_mp4.stream(), one_byte_unit, "h264_mp4toannexb");
    ASSERT_NE(one_byte_unit, converted);
    const struct
    {
        const char* what;
        const AVStream* stream;
        std::string in, out;
    } cases[] = {
        {"a first unit of one byte", in_mp4.stream(), one_byte_unit, converted},
        {"an Annex B sample", in_mp4.stream(), annexb_sample, annexb_sample},
        {"a three-byte start code", in_ts.stream(), short_start_code, short_start_code},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.out, Filtered(c.stream, c.in)) << c.what;
}

TEST_F(FileAnalyzerTest, AFrameLongerThanTheBufferIsCutAndTheNextReadGoesOn)
{
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(clip("clip.mp4")));
    std::vector<char> small(64);
    int type = 0, len = 0;
    int64_t ts = 0;
    ASSERT_EQ(0, a.read_video_frame(type, small.data(), 64, len, ts));
    EXPECT_EQ(64, len);
    EXPECT_EQ(1, type);
    const ReadFrame second = ReadOne(a);
    EXPECT_EQ(2, second.type);
    EXPECT_EQ(40, second.ts);
}

TEST_F(FileAnalyzerTest, AudioAndAvReadsHandOutNothing)
{
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(clip("with_audio.mp4")));
    std::vector<char> buf(1024, 'x');
    int type = 7, len = 99;
    int64_t ts = 5;
    EXPECT_EQ(0, a.read_audio_frame(type, buf.data(), 1024, len, ts));
    EXPECT_EQ(0, a.read_av_frame(type, buf.data(), 1024, len, ts));
    EXPECT_EQ(99, len);
    EXPECT_EQ('x', buf[0]);
    EXPECT_EQ(0, a.get_width());
    EXPECT_EQ(0, a.get_pos());
    ASSERT_NE(nullptr, a.get_context(0));
    ASSERT_NE(nullptr, a.get_context(1));
    EXPECT_EQ(a.get_context(0), a.get_context(7)) << "other indexes count as 0";
}

// Frame rates outside 5..49 fall back to 25.
TEST_F(FileAnalyzerTest, FrameRatesOutsideTheRangeBecome25)
{
    const struct
    {
        int fps;
        int expected;
    } cases[] = {{30, 30}, {60, 25}, {3, 25}, {5, 5}, {49, 49}};
    for (const auto& c : cases)
    {
        ClipSpec clip;
        clip.fps = c.fps;
        clip.gop = c.fps;
        clip.seconds = 2;
        const std::string path = KitMedia::instance().scratch("rate" + std::to_string(c.fps) + ".mp4");
        ASSERT_TRUE(MakeClip(path, clip));
        FileAnalyzer a;
        ASSERT_EQ(0, a.open_file(path));
        EXPECT_EQ(c.expected, a.get_frame_rate()) << c.fps;
    }
}

// A network URL opens without a play time and hands out its frames like a file.
TEST_F(FileAnalyzerTest, OpensAnRtmpUrlWithoutAPlayTime)
{
    PeerProcess server(PythonPeerArgs(RTMP_SERVER_SCRIPT, {"--publish", "t=" + clip("clip.flv")}), 60000);
    ASSERT_TRUE(server.ready());
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file("rtmp://127.0.0.1:" + std::to_string(server.port()) + "/live/t"));
    EXPECT_EQ(0, a.get_playtime());
    EXPECT_EQ(kWireCodecH264, a.get_video_codecid());
    const std::vector<ReadFrame> frames = ReadAll(a, 30);
    ASSERT_EQ(30u, frames.size());
    EXPECT_EQ(1, frames[0].type);
    EXPECT_EQ(0, frames[0].ts);
    for (const ReadFrame& f : frames)
        EXPECT_TRUE(IsAnnexB(f.data));
    EXPECT_EQ(0, a.close_file());
}

// Nothing open: every call fails or answers 0, and close is harmless.
TEST_F(FileAnalyzerTest, ClosedAnalyzer)
{
    FileAnalyzer a;
    EXPECT_EQ(-1, a.set_pos(1000));
    EXPECT_EQ(0, a.get_playtime());
    EXPECT_EQ(0, a.get_frame_rate());
    EXPECT_EQ(0, a.get_video_codecid());
    EXPECT_EQ(-1, ReadOne(a).type);
    EXPECT_EQ(0, a.close_file());
    EXPECT_EQ(0, a.close_file());
}

}  // namespace
