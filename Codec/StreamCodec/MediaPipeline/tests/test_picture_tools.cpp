// The first screen, the transcoder and the publisher through the staged plug-in. Pictures are
// compared with ffmpeg's own decoding of the test media; the transcoder's output is decoded
// again with MediaPipeline's decoder.
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <unistd.h>

#include "AnnexBReader.h"
#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_CodecStreamFirstScreen.h"
#include "Codec/Ix_CodecStreamPublisher.h"
#include "Codec/Ix_CodecStreamTranscoder.h"
#include "DadiveR3/ClassIds.h"
#include "MediaPipelineTestSupport.h"

using namespace mptest;

namespace {

std::vector<AccessUnit> Units(const std::string& file)
{
    std::vector<AccessUnit> u = SplitAccessUnits(ReadFile(MediaPath(file)), CodecOfFileName(file));
    EXPECT_FALSE(u.empty()) << file;
    return u;
}

const char* Data(const AccessUnit& u) { return reinterpret_cast<const char*>(u.bytes.data()); }
int Len(const AccessUnit& u) { return static_cast<int>(u.bytes.size()); }

// Picture `index` of ffmpeg's raw decoding of `file` as a BGR image.
cv::Mat ReferenceBgr(const std::string& file, int w, int h, size_t index)
{
    std::vector<uint8_t> raw = ReadFile(MediaPath(file + ".yuv"));
    const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
    EXPECT_GE(raw.size(), (index + 1) * frame) << file;
    if (raw.size() < (index + 1) * frame)
        return cv::Mat();
    cv::Mat yuv(h * 3 / 2, w, CV_8UC1, raw.data() + index * frame);
    cv::Mat bgr;
    cv::cvtColor(yuv, bgr, cv::COLOR_YUV2BGR_I420);
    return bgr;
}

// PSNR of the luma of two BGR images (chroma is subsampled twice on the way to a JPEG, and
// decoders upsample it differently, so colour edges say more about the JPEG decoder).
double PsnrOf(const cv::Mat& a, const cv::Mat& b)
{
    EXPECT_EQ(a.size(), b.size());
    if (a.empty() || a.size() != b.size())
        return 0.0;
    cv::Mat ya, yb;
    cv::cvtColor(a, ya, cv::COLOR_BGR2YUV);
    cv::cvtColor(b, yb, cv::COLOR_BGR2YUV);
    cv::extractChannel(ya, ya, 0);
    cv::extractChannel(yb, yb, 0);
    return cv::PSNR(ya, yb);
}

class FirstScreenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadMediaPipeline());
        fs = Create<Ix_CodecStreamFirstScreen>(clsid::kCodecStreamFirstScreen);
        ASSERT_TRUE(fs);
        ASSERT_EQ(fs->open_stream(0, 0, 1 << 20), 0);
        jpeg.resize(8 << 20);
    }

    // Feeds units [from, to); the index of the last one that kept a key picture, or -1.
    int feed(const std::vector<AccessUnit>& u, size_t from, size_t to)
    {
        int kept_at = -1;
        for (size_t i = from; i < to && i < u.size(); ++i)
        {
            int got = 0;
            EXPECT_EQ(fs->input_data(0, Data(u[i]), Len(u[i]), static_cast<int64_t>(i) * 40, &got), 0) << i;
            if (got == 1)
                kept_at = static_cast<int>(i);
        }
        return kept_at;
    }

    cv::Mat snap(int quality = 90, int w = 0, int h = 0)
    {
        int len = 0;
        const int rc = w > 0 ? fs->snap_scaled("bmp", quality, w, h, jpeg.data(), static_cast<int>(jpeg.size()), &len)
                             : fs->snap("png", quality, jpeg.data(), static_cast<int>(jpeg.size()), &len);
        EXPECT_EQ(rc, 0);
        if (rc != 0)
            return cv::Mat();
        EXPECT_EQ(static_cast<uint8_t>(jpeg[0]), 0xFF) << "always a JPEG";
        EXPECT_EQ(static_cast<uint8_t>(jpeg[1]), 0xD8);
        return cv::imdecode(std::vector<uchar>(jpeg.begin(), jpeg.begin() + len), cv::IMREAD_COLOR);
    }

    XComPtr<Ix_CodecStreamFirstScreen> fs;
    std::vector<char> jpeg;
};

}  // namespace

TEST_F(FirstScreenTest, NoPictureNoSizeNoJpeg)
{
    int len = 77;
    EXPECT_EQ(fs->snap("jpg", 90, jpeg.data(), static_cast<int>(jpeg.size()), &len), -1);
    std::vector<AccessUnit> u = Units("h264_352.h264");
    ASSERT_EQ(feed(u, 0, 1), 0);
    EXPECT_EQ(fs->snap_scaled("jpg", 90, 176, 0, jpeg.data(), static_cast<int>(jpeg.size()), &len), -1);
    EXPECT_EQ(fs->snap_scaled("jpg", 90, -1, 144, jpeg.data(), static_cast<int>(jpeg.size()), &len), -1);
    EXPECT_EQ(len, 77);
}

TEST_F(FirstScreenTest, JpegOfTheKeyPictureMatchesItAtItsOwnSizeAndScaled)
{
    for (const auto& clip : {std::make_pair(std::string("h264_352.h264"), cv::Size(352, 288)),
                             std::make_pair(std::string("res_b.h264"), cv::Size(1920, 1080))})
    {
        SetUp();
        std::vector<AccessUnit> u = Units(clip.first);
        ASSERT_EQ(feed(u, 0, 1), 0) << clip.first;
        const cv::Mat reference = ReferenceBgr(clip.first, clip.second.width, clip.second.height, 0);
        cv::Mat own = snap();
        EXPECT_GE(PsnrOf(own, reference), 30.0) << clip.first;
        cv::Mat scaled = snap(90, 176, 144);
        cv::Mat reference_scaled;
        cv::resize(reference, reference_scaled, cv::Size(176, 144), 0, 0, cv::INTER_LINEAR);
        EXPECT_GE(PsnrOf(scaled, reference_scaled), 30.0) << clip.first;
    }
}

TEST_F(FirstScreenTest, GotKeyStaysUntouchedUntilAKeyPictureAndALaterOneReplacesIt)
{
    std::vector<AccessUnit> u = Units("h264_352.h264");  // key pictures at 0, 12 and 24
    ASSERT_TRUE(u[12].key);
    int got = 7;
    // Two pictures that cannot be decoded before a key picture (the decoder may call them
    // errors), then the key picture of the next group.
    fs->input_data(0, Data(u[10]), Len(u[10]), 400, &got);
    fs->input_data(0, Data(u[11]), Len(u[11]), 440, &got);
    EXPECT_EQ(got, 7);
    EXPECT_EQ(fs->input_data(0, Data(u[12]), Len(u[12]), 480, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(feed(u, 13, 24), -1) << "other pictures are only decoded";
    EXPECT_GE(PsnrOf(snap(), ReferenceBgr("h264_352.h264", 352, 288, 12)), 30.0);
    ASSERT_EQ(feed(u, 24, 25), 24);
    const cv::Mat latest = snap();
    EXPECT_GE(PsnrOf(latest, ReferenceBgr("h264_352.h264", 352, 288, 24)), 30.0);
    EXPECT_GT(PsnrOf(latest, ReferenceBgr("h264_352.h264", 352, 288, 24)),
              PsnrOf(latest, ReferenceBgr("h264_352.h264", 352, 288, 12)) + 3.0);
}

TEST_F(FirstScreenTest, AJpegLargerThanTheBufferIsRefusedNotCut)
{
    std::vector<AccessUnit> u = Units("h264_352.h264");
    ASSERT_EQ(feed(u, 0, 1), 0);
    int len = 0;
    ASSERT_EQ(fs->snap("jpg", 90, jpeg.data(), static_cast<int>(jpeg.size()), &len), 0);
    int small_len = 55;
    EXPECT_EQ(fs->snap("jpg", 90, jpeg.data(), len - 1, &small_len), -1);
    EXPECT_EQ(small_len, 55);
    EXPECT_EQ(fs->snap("jpg", 90, jpeg.data(), len, &small_len), 0);
    EXPECT_EQ(small_len, len);
}

TEST_F(FirstScreenTest, KeyPicturesOutsidePlanar420AreConvertedNotLeftBlank)
{
    std::vector<AccessUnit> u = Units("h264_422.h264");
    ASSERT_EQ(feed(u, 0, 1), 0);
    EXPECT_GE(PsnrOf(snap(), ReferenceBgr("h264_422.h264", 352, 288, 0)), 30.0);
}

TEST_F(FirstScreenTest, OpenCvFailuresAnswerMinusOne)
{
    std::vector<AccessUnit> u = Units("h264_352.h264");
    ASSERT_EQ(feed(u, 0, 1), 0);
    int len = 0;
    EXPECT_EQ(fs->snap_scaled("jpg", 90, 1000000, 1000000, jpeg.data(), static_cast<int>(jpeg.size()), &len), -1);
    EXPECT_EQ(fs->snap("jpg", 90, jpeg.data(), static_cast<int>(jpeg.size()), &len), 0) << "still usable";
}

TEST_F(FirstScreenTest, DecodingErrorsAnswerMinusOneAndClosedFirstScreensRefuseInput)
{
    std::vector<char> junk(2048);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>(i * 131u);
    int got = 0;
    fs->input_data(0, junk.data(), static_cast<int>(junk.size()), 0, &got);  // 0 or -1, never a crash
    EXPECT_EQ(got, 0);
    EXPECT_EQ(fs->close_stream(), 0);
    std::vector<AccessUnit> u = Units("h264_352.h264");
    EXPECT_EQ(fs->input_data(0, Data(u[0]), Len(u[0]), 0, &got), -1);
}

namespace {

class TranscoderTest : public ::testing::Test
{
protected:
    struct Output
    {
        std::vector<std::string> packets;
        std::vector<int> types;
        int failures = 0;
    };

    void SetUp() override
    {
        ASSERT_TRUE(LoadMediaPipeline());
        tc = Create<Ix_CodecStreamTranscoder>(clsid::kCodecStreamTranscoder);
        ASSERT_TRUE(tc);
        buffer.resize(4 << 20);
    }

    Output run(const std::string& file, size_t count = SIZE_MAX, int out_size = -1)
    {
        Output out;
        std::vector<AccessUnit> u = Units(file);
        for (size_t i = 0; i < u.size() && i < count; ++i)
        {
            int type = 0, len = -1;
            if (tc->transcode(u[i].key ? 1 : 2, 0, Data(u[i]), Len(u[i]), static_cast<int64_t>(i) * 40, &type,
                              buffer.data(), out_size < 0 ? static_cast<int>(buffer.size()) : out_size, &len) != 0)
                ++out.failures;
            if (len > 0)
            {
                out.packets.emplace_back(buffer.data(), static_cast<size_t>(len));
                out.types.push_back(type);
            }
        }
        return out;
    }

    // The output decoded again by MediaPipeline's decoder.
    static std::vector<Picture> Decode(const Output& out)
    {
        XComPtr<Ix_CodecStreamDecoder> decoder = Create<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
        RecordingSink sink;
        decoder->set_callback(&sink);
        EXPECT_EQ(decoder->open_stream(0, 0, 27), 0);
        for (size_t i = 0; i < out.packets.size(); ++i)
            EXPECT_EQ(decoder->input_data(out.types[i], 25, out.packets[i].data(),
                                          static_cast<int>(out.packets[i].size()), static_cast<int64_t>(i) * 40),
                      0);
        return sink.pictures();
    }

    XComPtr<Ix_CodecStreamTranscoder> tc;
    std::vector<char> buffer;
};

}  // namespace

TEST_F(TranscoderTest, PassthroughCopiesPacketsAndRefusesOnesThatDoNotFit)
{
    TranscodeConfig config;
    config.passthrough = 1;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    std::vector<AccessUnit> u = Units("h264_352.h264");
    int type = 0, len = 0;
    ASSERT_EQ(tc->transcode(2, 0, Data(u[3]), Len(u[3]), 120, &type, buffer.data(), static_cast<int>(buffer.size()),
                            &len),
              0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(len)), std::string(u[3].bytes.begin(), u[3].bytes.end()));
    EXPECT_EQ(tc->transcode(1, 0, Data(u[0]), Len(u[0]), 0, &type, buffer.data(), Len(u[0]) - 1, &len), -1);
    EXPECT_EQ(len, 0);
}

TEST_F(TranscoderTest, DefaultSettingsGive352x576AndZeroSizeKeepsTheDecodedSize)
{
    TranscodeConfig config;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    Output defaults = run("h264_704.h264", 10);
    EXPECT_EQ(defaults.failures, 0);
    std::vector<Picture> pics = Decode(defaults);
    ASSERT_EQ(pics.size(), 10u);
    EXPECT_EQ(pics[0].width, 352);
    EXPECT_EQ(pics[0].height, 576);
    EXPECT_EQ(defaults.types[0], 1);
    EXPECT_EQ(defaults.types[1], 2);

    config.output.width = 0;
    config.output.height = 0;
    config.output.gop = 1;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    const Output full = run("h264_704.h264", 5);
    pics = Decode(full);
    ASSERT_EQ(pics.size(), 5u);
    EXPECT_EQ(pics[0].width, 704);
    EXPECT_EQ(pics[0].height, 576);
    EXPECT_EQ(full.types, (std::vector<int>{1, 1, 1, 1, 1})) << "gop 1: every picture is a key picture";
}

TEST_F(TranscoderTest, OutputRateDropsPicturesToApproachTheOutputFps)
{
    TranscodeConfig config;
    config.output.width = 352;
    config.output.height = 288;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    EXPECT_EQ(run("h264_704.h264", 50).packets.size(), 50u) << "25 in, 25 out";
    // At 12 the measured input rate (25 once 25 pictures came within the first second) gives
    // a step of 2: pictures 1 to 23 all, then every second one.
    config.output.fps = 12;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    EXPECT_EQ(run("h264_704.h264", 50).packets.size(), 37u);
}

TEST_F(TranscoderTest, BitRateFollowsTheTarget)
{
    TranscodeConfig config;
    TranscodeSettings& o = config.output;
    o.width = 704;
    o.height = 576;
    o.bit_rate = o.min_rate = o.max_rate = o.rate_tolerance = 2000000;  // reachable within qmax 30
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    Output out = run("h264_704.h264");
    ASSERT_EQ(out.packets.size(), 100u);
    size_t bytes = 0;
    for (const std::string& p : out.packets)
        bytes += p.size();
    const double bits_per_second = bytes * 8.0 / (out.packets.size() / 25.0);
    EXPECT_NEAR(bits_per_second, 2000000.0, 2000000.0 * 0.3);
    // A key picture every gop (50) pictures.
    for (size_t i = 0; i < out.types.size(); ++i)
        EXPECT_EQ(out.types[i], i % 50 == 0 ? 1 : 2) << i;
}

TEST_F(TranscoderTest, PicturesAreOneTickApartForEncoderSettingsThatReadTimestamps)
{
    // "zerolatency" makes x264 assume a constant rate; other tunes take the rate from the
    // pictures' timestamps, which must then step by one tick of 1/fps.
    TranscodeConfig config;
    TranscodeSettings& o = config.output;
    o.width = 704;
    o.height = 576;
    o.bit_rate = o.min_rate = o.max_rate = o.rate_tolerance = 2000000;
    o.tune = "film";
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    std::vector<AccessUnit> u = Units("h264_704.h264");
    size_t bytes = 0, counted = 0, packets = 0;
    for (int round = 0; round < 3; ++round)
        for (size_t i = 0; i < u.size(); ++i)
        {
            int type = 0, len = 0;
            ASSERT_EQ(tc->transcode(u[i].key ? 1 : 2, 0, Data(u[i]), Len(u[i]), 0, &type, buffer.data(),
                                    static_cast<int>(buffer.size()), &len),
                      0);
            if (len > 0 && ++packets > 50)  // past the rate control's start
            {
                bytes += static_cast<size_t>(len);
                ++counted;
            }
        }
    ASSERT_GT(counted, 200u);
    EXPECT_NEAR(bytes * 8.0 / (counted / 25.0), 2000000.0, 2000000.0 * 0.3);
}

TEST_F(TranscoderTest, ASizeChangeRebuildsTheScaler)
{
    TranscodeConfig config;
    config.output.width = 352;
    config.output.height = 288;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    Output out = run("res_change.h264");
    EXPECT_EQ(out.failures, 0);
    std::vector<Picture> pics = Decode(out);
    ASSERT_EQ(pics.size(), 18u);
    // The last pictures come from the 352x288 part: they match ffmpeg's decoding of it.
    std::vector<uint8_t> ref = ReadFile(MediaPath("res_c.h264.yuv"));
    const size_t frame = 352 * 288 * 3 / 2;
    ASSERT_EQ(ref.size(), 6 * frame);
    EXPECT_GE(Psnr(pics.back().i420.data(), ref.data() + 5 * frame, frame), 30.0);
}

TEST_F(TranscoderTest, AnEncoderThatDoesNotOpenStaysFailed)
{
    TranscodeConfig config;
    config.output.width = 353;  // odd: H.264 in 4:2:0 cannot have it
    config.output.height = 288;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    Output out = run("h264_352.h264", 5);
    EXPECT_EQ(out.failures, 5);
    EXPECT_TRUE(out.packets.empty());
    config.output.width = 352;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0) << "a new open starts afresh";
    EXPECT_EQ(run("h264_352.h264", 5).packets.size(), 5u);
}

TEST_F(TranscoderTest, UnusableSettingsAndAMissingFontAreHandled)
{
    TranscodeConfig config;
    config.output.fps = 0;
    EXPECT_EQ(tc->open_stream(0, 0, &config), -1);
    EXPECT_EQ(tc->open_stream(0, 0, nullptr), -1);
    config.output.fps = 25;
    config.output.gop = 0;
    EXPECT_EQ(tc->open_stream(0, 0, &config), -1);

    // These tests give MediaPipeline no font setting, and the staged fonts folder is empty:
    // the pictures go out without the text, exactly as without an overlay.
    config.output.gop = 50;
    config.output.width = 352;
    config.output.height = 288;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    const Output plain = run("h264_352.h264", 12);
    int colour[4] = {0, 0, 255, 0};
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    EXPECT_EQ(tc->set_overlay(10, 60, "Camera 1", 0, 0.4, colour, 0, 1), 0);
    const Output overlaid = run("h264_352.h264", 12);
    EXPECT_EQ(overlaid.failures, 0);
    ASSERT_EQ(overlaid.packets.size(), 12u);
    EXPECT_EQ(Decode(overlaid).size(), 12u);
    // Where the text would be (rows 20 to 62 from column 10), the luma matches the plain run's
    // (x264's sliced threads do not repeat bit for bit, so the pictures are compared).
    const Picture a = Decode(plain).back();
    const Picture b = Decode(overlaid).back();
    std::vector<uint8_t> ra, rb;
    for (int row = 20; row < 62; ++row)
    {
        ra.insert(ra.end(), a.i420.begin() + row * 352 + 10, a.i420.begin() + row * 352 + 300);
        rb.insert(rb.end(), b.i420.begin() + row * 352 + 10, b.i420.begin() + row * 352 + 300);
    }
    EXPECT_GT(Psnr(ra.data(), rb.data(), ra.size()), 35.0);
}

TEST_F(TranscoderTest, AnEncodedPacketThatDoesNotFitIsRefused)
{
    TranscodeConfig config;
    ASSERT_EQ(tc->open_stream(0, 0, &config), 0);
    Output out = run("h264_352.h264", 1, 16);
    EXPECT_EQ(out.failures, 1);
    EXPECT_TRUE(out.packets.empty());
    EXPECT_EQ(tc->close_stream(), 0);
    EXPECT_EQ(tc->close_stream(), 0);
}

TEST(Publisher, RefusesInputUntilAnOpenSucceedsAndSkipsEmptyInput)
{
    ASSERT_TRUE(LoadMediaPipeline());
    XComPtr<Ix_CodecStreamPublisher> pub = Create<Ix_CodecStreamPublisher>(clsid::kCodecStreamPublisher);
    ASSERT_TRUE(pub);
    std::vector<AccessUnit> u = Units("h264_352.h264");
    EXPECT_EQ(pub->input_data(Data(u[0]), Len(u[0]), 1, 0), -1) << "before open";
    EXPECT_EQ(pub->open_stream("rtmp://127.0.0.1:1/live/none", 0, 0), -1) << "nothing listens on port 1";
    EXPECT_EQ(pub->input_data(Data(u[0]), Len(u[0]), 1, 0), -1);

    // FFmpeg's file protocol takes writes too: the FLV goes to a file.
    char dir[] = "/tmp/publisher_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/out.flv";
    ASSERT_EQ(pub->open_stream("file:" + path, 0, 0), 0);
    EXPECT_EQ(pub->input_data(Data(u[0]), Len(u[0]), 0, 0), 0) << "frame type 0 sends nothing";
    EXPECT_EQ(pub->input_data(Data(u[0]), 0, 1, 0), 0);
    for (size_t i = 0; i < u.size(); ++i)
        EXPECT_EQ(pub->input_data(Data(u[i]), Len(u[i]), u[i].key ? 1 : 2, static_cast<int64_t>(i) * 40), 0);
    EXPECT_EQ(pub->input_data(Data(u[1]), Len(u[1]), 2, 0), -1) << "a timestamp going back fails the write";
    EXPECT_EQ(pub->input_data(Data(u[2]), Len(u[2]), 2, 5000), -1) << "and every later one";
    EXPECT_EQ(pub->close_stream(), 0);
    std::vector<uint8_t> flv = ReadFile(path);
    ASSERT_GT(flv.size(), 10000u);
    EXPECT_EQ(std::string(flv.begin(), flv.begin() + 3), "FLV");
    std::remove(path.c_str());
    rmdir(dir);
}
