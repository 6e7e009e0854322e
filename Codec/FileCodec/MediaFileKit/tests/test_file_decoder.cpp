// VideoDecoder, SWSScaler and FileDecoder: pictures as I420 at the first picture's size, the
// scaler's byte layouts, and the file decoder's worker.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/frame.h>
}

#include "FileAnalyzer.h"
#include "FileDecoder.h"
#include "KitMedia.h"
#include "SWSScaler.h"
#include "Utils/StreamRecords.h"
#include "VideoDecoder.h"

namespace {

// Records what a decoder delivers so a test can compare it afterwards. Only count is polled while
// a worker may still be delivering. The tests read sizes, stamps, last and bad_planes after flush,
// without taking the lock.
class PictureSink : public ICodecSink
{
public:
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The base struct offers no timestamp to this sink, so the cast relies on the caller
        // passing a DecodedPictureInfo behind the PictureInfo pointer.
        const auto* full = reinterpret_cast<const DecodedPictureInfo*>(info);
        sizes.emplace_back(info->width, info->height);
        stamps.push_back(full->timestamp);
        // The three planes must lie back to back: at 320x240 luma is 76800 bytes, so u starts at y
        // + 76800 and v at u + 19200.
        const size_t luma = static_cast<size_t>(info->width) * info->height;
        if (planes->u != planes->y + luma || planes->v != planes->u + luma / 4 || planes->reserved)
            bad_planes = true;
        // One copy from y takes in all three planes only because they are contiguous; 320x240
        // gives 115200 bytes.
        last.assign(reinterpret_cast<const char*>(planes->y), luma * 3 / 2);
        // Counted last, so a test that sees the new count knows the picture's data has been
        // stored.
        ++count;
        return 0;
    }
    std::atomic<int> count{0};
    std::mutex mutex_;
    std::vector<std::pair<int, int>> sizes;
    std::vector<int64_t> stamps;
    std::string last;
    bool bad_planes = false;
};

TEST(VideoDecoderTest, DecodesAnnexBFramesIntoI420WithTheirTimestamps)
{
    ASSERT_TRUE(KitMedia::instance().ok());
    for (const char* name : {"clip.mp4", "clip.265"})
    {
        FileAnalyzer a;
        ASSERT_EQ(0, a.open_file(KitMedia::instance().path(name)));
        // Declared before the decoder and so destroyed after it, which keeps the pointer given to
        // set_sink valid for the decoder's whole life.
        PictureSink sink;
        VideoDecoder d;
        d.set_sink(&sink);
        d.set_context(a.get_context(0));
        ASSERT_EQ(0, d.open_dec(a.get_video_codecid())) << name;
        // Two mebibytes, because the analyzer cuts a frame that is longer than the buffer and a
        // cut frame would not decode properly.
        std::vector<char> buf(2 << 20);
        int type = 0, len = 0;
        int64_t ts = 0;
        while (a.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0)
            ASSERT_EQ(0, d.input_data(type, buf.data(), len, ts));
        // A decoder may hold pictures back until it learns that the input has ended, so the count
        // is complete only after this call.
        d.flush();
        EXPECT_EQ(kClipFrames, sink.count.load()) << name;
        EXPECT_FALSE(sink.bad_planes);
        for (const auto& s : sink.sizes)
            EXPECT_EQ(std::make_pair(320, 240), s);
        // At 25 frames a second picture i belongs at i * 40 ms, so the third one carries 80. This
        // also proves that pictures arrive in display order.
        for (size_t i = 0; i < sink.stamps.size(); ++i)
            EXPECT_EQ(static_cast<int64_t>(i) * 40, sink.stamps[i]) << name;
        // The last picture equals ffmpeg's own decoding of the same file.
        const std::string yuv = KitMedia::instance().scratch(std::string(name) + ".yuv");
        ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuote(KitMedia::instance().path(name)) +
                               " -f rawvideo -pix_fmt yuv420p " + ShellQuote(yuv)));
        // The raw file holds the pictures one after another without headers, so its last 115200
        // bytes are the last picture.
        const std::string all = ReadFileBytes(yuv);
        EXPECT_EQ(all.substr(all.size() - sink.last.size()), sink.last) << name;
    }
}

TEST(VideoDecoderTest, OlderNumbersOpenTheSameDecoders)
{
    // No context is set for these decoders, so the number alone has to select the codec.
    for (int id : {kWireCodecH264, kWireCodecH264Old, kWireCodecHevc, kWireCodecHevcOld, kWireCodecMpeg4Old})
    {
        VideoDecoder d;
        EXPECT_EQ(0, d.open_dec(id)) << id;
    }
    VideoDecoder vc1;
    // The result of open_dec is left open here; the refusal is pinned down at the first input.
    vc1.open_dec(kWireCodecVc1Old);
    char data[8] = {0, 0, 0, 1, 9, 0, 0, 0};
    EXPECT_EQ(-1, vc1.input_data(1, data, 8, 0)) << "VC-1 in the older numbering is refused";
    VideoDecoder closed;
    EXPECT_EQ(-1, closed.input_data(1, data, 8, 0));
    VideoDecoder open;
    ASSERT_EQ(0, open.open_dec(kWireCodecH264));
    // A length of zero counts as success on an open decoder, unlike input to a closed one, which
    // fails.
    EXPECT_EQ(0, open.input_data(1, data, 0, 0)) << "nothing to decode";
}

// A stream that changes size goes on at the first picture's size.
TEST(VideoDecoderTest, ALaterSizeIsScaledToTheFirst)
{
    ASSERT_TRUE(KitMedia::instance().ok());
    ClipSpec big;
    big.size = "480x272";
    big.seconds = 1;
    big.format = "h264";
    const std::string second = KitMedia::instance().scratch("big.264");
    const std::string both = KitMedia::instance().scratch("resize.264");
    ASSERT_TRUE(MakeClip(second, big));
    // Raw H.264 has no container header or index, so joining the bytes of two streams gives one
    // valid stream with a size change in the middle.
    ASSERT_TRUE(RunCommand("cat " + ShellQuote(KitMedia::instance().path("clip.264")) + " " + ShellQuote(second) +
                           " > " + ShellQuote(both)));
    FileAnalyzer a;
    ASSERT_EQ(0, a.open_file(both));
    PictureSink sink;
    VideoDecoder d;
    d.set_sink(&sink);
    ASSERT_EQ(0, d.open_dec(kWireCodecH264Old));
    std::vector<char> buf(2 << 20);
    int type = 0, len = 0;
    int64_t ts = 0;
    while (a.read_video_frame(type, buf.data(), static_cast<int>(buf.size()), len, ts) == 0)
        d.input_data(type, buf.data(), len, ts);
    d.flush();
    // The second clip adds one second, 25 pictures, and none may be lost at the change of size.
    EXPECT_EQ(kClipFrames + 25, sink.count.load());
    for (const auto& s : sink.sizes)
        EXPECT_EQ(std::make_pair(320, 240), s);
}

// The bytes each target format gets, rows without padding; a null target only counts.
TEST(SWSScalerTest, WritesEachListedFormatAndRefusesOthers)
{
    AVFrame* src = av_frame_alloc();
    src->format = AV_PIX_FMT_YUV420P;
    src->width = 64;
    src->height = 48;
    // Format, width and height must be set before this call, which sizes the planes from them.
    // Aligning to 64 stretches the 32-byte chroma rows, so a converter that copies whole lines
    // would be caught.
    ASSERT_EQ(0, av_frame_get_buffer(src, 64));  // padded rows
    // Each plane gets its own value, 100, 101 or 102, padding included; chroma has half the rows,
    // 24 instead of 48.
    for (int p = 0; p < 3; ++p)
        std::memset(src->data[p], 100 + p, static_cast<size_t>(src->linesize[p]) * (p ? 24 : 48));
    // The target has 32 * 24 = 768 pixels, which makes 1152 bytes at 4:2:0, 1536 at two bytes a
    // pixel, 2304 at three and 3072 at four.
    const struct
    {
        int old_id;
        int bytes;
    } targets[] = {{0, 32 * 24 * 3 / 2}, {12, 32 * 24 * 3 / 2}, {13, 32 * 24 * 2}, {1, 32 * 24 * 2},
                   {17, 32 * 24 * 2},    {46, 32 * 24 * 2},      {50, 32 * 24 * 2},  {2, 32 * 24 * 3},
                   {3, 32 * 24 * 3},     {28, 32 * 24 * 4},      {30, 32 * 24 * 4}};
    for (const auto& t : targets)
    {
        SWSScaler s(0, 64, 48, t.old_id, 32, 24, 0);
        EXPECT_EQ(0, s.src_type());
        int len = -1;
        EXPECT_EQ(0, s.convert(src, nullptr, len)) << t.old_id;
        EXPECT_EQ(t.bytes, len) << t.old_id;
        // The 16 extra bytes are a guard: the first of them must still be 0x55 after the
        // conversion.
        std::vector<char> out(static_cast<size_t>(t.bytes) + 16, '\x55');
        len = -1;
        ASSERT_EQ(0, s.convert(src, out.data(), len)) << t.old_id;
        EXPECT_EQ(t.bytes, len);
        EXPECT_EQ('\x55', out[static_cast<size_t>(t.bytes)]) << "nothing past the picture";
    }
    // Same format and size: the picture's own bytes, padding dropped.
    SWSScaler same(0, 64, 48, 0, 64, 48, 0);
    // 4608 bytes: Y fills the first 3072, U the next 768 and V the last 768.
    std::vector<char> out(64 * 48 * 3 / 2);
    int len = 0;
    ASSERT_EQ(0, same.convert(src, out.data(), len));
    EXPECT_EQ(std::string(64 * 48, 100), std::string(out.data(), 64 * 48));
    EXPECT_EQ(std::string(32 * 24, 101), std::string(out.data() + 64 * 48, 32 * 24));
    EXPECT_EQ(std::string(32 * 24, 102), std::string(out.data() + 64 * 48 + 32 * 24, 32 * 24));
    // Unlisted targets and unknown numbers.
    for (int unlisted : {4, 25, 8, 999})
    {
        SWSScaler s(0, 64, 48, unlisted, 32, 24, 0);
        // A refused conversion must leave the caller's length as it was, which the 7 shows.
        len = 7;
        EXPECT_EQ(-1, s.convert(src, out.data(), len)) << unlisted;
        EXPECT_EQ(7, len);
    }
    av_frame_free(&src);
}

TEST(FileDecoderTest, PlaysAWholeFileWithoutAWindowAndStops)
{
    ASSERT_TRUE(KitMedia::instance().ok());
    PictureSink sink;
    FileDecoder d;
    d.set_callback(&sink);
    ASSERT_EQ(-1, d.play(nullptr)) << "nothing open yet";
    ASSERT_EQ(0, d.open_file(KitMedia::instance().path("clip.mkv")));
    EXPECT_EQ(-1, d.open_file(KitMedia::instance().path("clip.mkv"))) << "one file per decoder";
    ASSERT_EQ(0, d.play(nullptr));
    EXPECT_EQ(0, d.play(nullptr)) << "already playing";
    ASSERT_TRUE(WaitUntil([&] { return sink.count >= kClipFrames; }, 30000)) << sink.count;
    // Gives a worker that wrongly ran on past the end time to deliver another picture before the
    // count is compared.
    usleep(200 * 1000);
    EXPECT_EQ(kClipFrames, sink.count.load()) << "the end of the file brings no more pictures";
    EXPECT_EQ(0, d.stop());
    EXPECT_EQ(0, d.stop());
    // After a stop the controls still answer 0, although the file has not been closed yet.
    for (int rc : {d.fast(), d.slow(), d.set_speed(2.0f), d.one_by_one(), d.set_pos(1000), d.snap("x.jpg")})
        EXPECT_EQ(0, rc);
    EXPECT_EQ(0, d.get_playtime());
    EXPECT_EQ(0, d.close_file());
}

// With a window the pictures come at about the file's rate; a pause holds them.
TEST(FileDecoderTest, AWindowPacesPlaybackAndPauseHoldsIt)
{
    ASSERT_TRUE(KitMedia::instance().ok());
    PictureSink sink;
    FileDecoder d;
    d.set_callback(&sink);
    ASSERT_EQ(0, d.open_file(KitMedia::instance().path("clip.mp4")));
    // Only the address is used, as a non-null window that switches pacing on.
    int window = 0;
    const uint64_t start = NowMs();
    ASSERT_EQ(0, d.play(&window));
    ASSERT_TRUE(WaitUntil([&] { return sink.count >= 25; }, 10000));
    const uint64_t took = NowMs() - start;
    // 25 pictures span 24 gaps of 40 ms, about 960 ms; the bounds leave room for timer jitter and
    // a slow machine.
    EXPECT_GE(took, 700u) << "25 pictures at 25 a second";
    EXPECT_LE(took, 3000u);
    d.pause();
    // A picture already under way when pause is called may still arrive, so the count is sampled
    // after a short wait.
    usleep(100 * 1000);
    const int held = sink.count;
    usleep(300 * 1000);
    EXPECT_EQ(held, sink.count.load());
    d.resume();
    EXPECT_TRUE(WaitUntil([&] { return sink.count > held + 5; }, 5000));
    EXPECT_EQ(0, d.close_file());
}

TEST(FileDecoderTest, AFileThatDoesNotOpenFailsPlayToo)
{
    FileDecoder d;
    EXPECT_EQ(-1, d.open_file(KitMedia::instance().path("audio_only.m4a")));
    EXPECT_EQ(-1, d.play(nullptr));
    EXPECT_EQ(0, d.stop());
}

}  // namespace
