// The scaler through the staged plug-in: pixel codes, sizes and layouts, against ffmpeg's own
// conversion of the same picture.
#include "Codec/Ix_CodecSwscale.h"
#include "DadiveR3/ClassIds.h"
#include "MediaPipelineTestSupport.h"

#include <algorithm>

using namespace mptest;

namespace {

const int kW = 352;
const int kH = 288;

class ScalerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadMediaPipeline());
        scaler = Create<Ix_CodecSwscale>(clsid::kCodecSwscale);
        ASSERT_TRUE(scaler);
        picture = ReadFile(MediaPath("pic_352.yuv"));
        ASSERT_EQ(picture.size(), static_cast<size_t>(kW * kH * 3 / 2));
    }

    std::vector<uint8_t> convert(const std::vector<uint8_t>& src, int src_code, int sw, int sh, int dst_code, int dw,
                                 int dh, int flip = 0)
    {
        EXPECT_EQ(scaler->set_format(src_code, sw, sh, dst_code, dw, dh, flip), 0);
        int len = 0;
        EXPECT_EQ(scaler->scale(reinterpret_cast<const char*>(src.data()), 0, nullptr, &len), 0);
        std::vector<uint8_t> out(static_cast<size_t>(len) + 64, 0xEE);  // guard bytes behind
        int written = 0;
        EXPECT_EQ(scaler->scale(reinterpret_cast<const char*>(src.data()), 0, reinterpret_cast<char*>(out.data()),
                                &written),
                  0);
        EXPECT_EQ(written, len);
        for (size_t i = static_cast<size_t>(len); i < out.size(); ++i)
            EXPECT_EQ(out[i], 0xEE) << "written past the picture at " << i;
        out.resize(static_cast<size_t>(len));
        return out;
    }

    XComPtr<Ix_CodecSwscale> scaler;
    std::vector<uint8_t> picture;
};

struct FfmpegCase
{
    int code;
    const char* reference;
};

void PrintTo(const FfmpegCase& c, std::ostream* os) { *os << "code " << c.code << " vs " << c.reference; }

class ScalerFfmpegTest : public ScalerTest, public ::testing::WithParamInterface<FfmpegCase>
{
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(PixelCodes, ScalerFfmpegTest,
                         ::testing::Values(FfmpegCase{8, "pic_176.bgra"}, FfmpegCase{3, "pic_176.rgb24"},
                                           FfmpegCase{4, "pic_176.bgr24"}, FfmpegCase{11, "pic_176.yuyv422"},
                                           FfmpegCase{9, "pic_176.yuvj422p"}),
                         [](const ::testing::TestParamInfo<FfmpegCase>& info) {
                             return "code" + std::to_string(info.param.code);
                         });

TEST_P(ScalerFfmpegTest, I420ScaledDownMatchesFfmpeg)
{
    std::vector<uint8_t> ref = ReadFile(MediaPath(GetParam().reference));
    std::vector<uint8_t> out = convert(picture, 1, kW, kH, GetParam().code, 176, 144);
    ASSERT_EQ(out.size(), ref.size());
    EXPECT_GE(Psnr(out.data(), ref.data(), out.size()), 45.0);
}

TEST_F(ScalerTest, ByteCountsOfEveryCode)
{
    struct Row
    {
        int code;
        int bytes;
    };
    const int w = 64, h = 48;
    const Row rows[] = {{1, w * h * 3 / 2}, {2, w * h * 3 / 2}, {3, w * h * 3}, {4, w * h * 3},
                        {5, w * h * 2},     {6, w * h * 2},     {7, w * h * 4}, {8, w * h * 4},
                        {9, w * h * 2},     {10, w * h * 3 / 2}, {11, w * h * 2}, {12, w * h * 2}};
    for (const Row& r : rows)
    {
        ASSERT_EQ(scaler->set_format(1, kW, kH, r.code, w, h, 0), 0) << r.code;
        int len = -1;
        EXPECT_EQ(scaler->scale(reinterpret_cast<const char*>(picture.data()), 0, nullptr, &len), 0);
        EXPECT_EQ(len, r.bytes) << "code " << r.code;
        // ... and every code also reads as a source.
        std::vector<uint8_t> src(static_cast<size_t>(r.bytes), 0x80);
        ASSERT_EQ(scaler->set_format(r.code, w, h, 1, w, h, 0), 0) << r.code;
        std::vector<uint8_t> out(w * h * 3 / 2);
        EXPECT_EQ(scaler->scale(reinterpret_cast<const char*>(src.data()), 0, reinterpret_cast<char*>(out.data()), &len), 0);
    }
}

TEST_F(ScalerTest, RefusesUnknownCodesAndSizesAndScalesNothingAfterARefusal)
{
    int len = 0;
    std::vector<uint8_t> out(kW * kH * 4);
    EXPECT_EQ(scaler->scale(reinterpret_cast<const char*>(picture.data()), 0, reinterpret_cast<char*>(out.data()), &len), -1);
    EXPECT_EQ(scaler->set_format(1, kW, kH, 13, kW, kH, 0), -1);
    EXPECT_EQ(scaler->set_format(0, kW, kH, 1, kW, kH, 0), -1);
    EXPECT_EQ(scaler->set_format(1, 0, kH, 1, kW, kH, 0), -1);
    EXPECT_EQ(scaler->set_format(1, kW, kH, 8, kW, -2, 0), -1);

    ASSERT_EQ(scaler->set_format(1, kW, kH, 8, kW, kH, 0), 0);
    EXPECT_EQ(scaler->scale(reinterpret_cast<const char*>(picture.data()), 0, reinterpret_cast<char*>(out.data()), &len), 0);
    // A caller that sized its buffer for a refused format must not receive the old one.
    EXPECT_EQ(scaler->set_format(1, kW, kH, 8, 0, 0, 0), -1);
    EXPECT_EQ(scaler->scale(reinterpret_cast<const char*>(picture.data()), 0, reinterpret_cast<char*>(out.data()), &len), -1);
}

TEST_F(ScalerTest, Yv12ToI420SwapsChromaAndKeepsLuma)
{
    const size_t luma = kW * kH;
    std::vector<uint8_t> yv12(picture);
    // Make the two chroma planes distinct and remember which is which.
    std::memset(yv12.data() + luma, 60, luma / 4);             // first chroma plane: V
    std::memset(yv12.data() + luma + luma / 4, 200, luma / 4); // second: U
    std::vector<uint8_t> out = convert(yv12, 2, kW, kH, 1, kW, kH);
    EXPECT_TRUE(std::memcmp(out.data(), picture.data(), luma) == 0);
    EXPECT_EQ(out[luma], 200);             // U first in I420
    EXPECT_EQ(out[luma + luma / 4], 60);   // then V
}

TEST_F(ScalerTest, FlipTurnsPackedPicturesUpsideDown)
{
    const int w = 176, h = 144, row = w * 4;
    std::vector<uint8_t> upright = convert(picture, 1, kW, kH, 8, w, h, 0);
    std::vector<uint8_t> flipped = convert(picture, 1, kW, kH, 8, w, h, 1);
    for (int y = 0; y < h; ++y)
        ASSERT_TRUE(std::memcmp(flipped.data() + y * row, upright.data() + (h - 1 - y) * row, row) == 0) << "row " << y;
    // A planar destination is not flipped.
    std::vector<uint8_t> planar = convert(picture, 1, kW, kH, 1, kW, kH, 1);
    EXPECT_TRUE(planar == picture);
}

TEST_F(ScalerTest, ChangingOnlyTheDestinationCodeRebuildsTheConversion)
{
    convert(picture, 1, kW, kH, 8, 176, 144);
    std::vector<uint8_t> second = convert(picture, 1, kW, kH, 3, 176, 144);
    XComPtr<Ix_CodecSwscale> fresh = Create<Ix_CodecSwscale>(clsid::kCodecSwscale);
    ASSERT_EQ(fresh->set_format(1, kW, kH, 3, 176, 144, 0), 0);
    std::vector<uint8_t> expected(176 * 144 * 3);
    int len = 0;
    ASSERT_EQ(fresh->scale(reinterpret_cast<const char*>(picture.data()), 0, reinterpret_cast<char*>(expected.data()), &len), 0);
    EXPECT_TRUE(second == expected);
}

TEST_F(ScalerTest, KnownColoursAndOpaqueAlpha)
{
    // Limited-range white and black halves.
    const int w = 64, h = 32;
    std::vector<uint8_t> i420(w * h * 3 / 2, 128);
    for (int y = 0; y < h; ++y)
        std::memset(i420.data() + y * w, y < h / 2 ? 235 : 16, w);
    std::vector<uint8_t> bgra = convert(i420, 1, w, h, 8, w, h);
    const uint8_t* top = bgra.data() + (2 * w + 5) * 4;
    const uint8_t* bottom = bgra.data() + ((h - 3) * w + 5) * 4;
    for (int c = 0; c < 3; ++c)
    {
        EXPECT_NEAR(top[c], 255, 2);
        EXPECT_NEAR(bottom[c], 0, 2);
    }
    for (size_t i = 3; i < bgra.size(); i += 4)
        ASSERT_EQ(bgra[i], 255);
}

TEST_F(ScalerTest, OddSizesStayInsideTheCallersBuffers)
{
    // Odd sizes cannot hold 4:2:0 chroma exactly; the conversion still keeps to w*h*3/2.
    std::vector<uint8_t> src(33 * 17 * 3 / 2, 100);
    std::vector<uint8_t> out = convert(src, 1, 33, 17, 1, 35, 19);
    EXPECT_EQ(out.size(), static_cast<size_t>(35 * 19 * 3 / 2));
    std::vector<uint8_t> yuyv = convert(src, 1, 33, 17, 11, 35, 19);
    EXPECT_EQ(yuyv.size(), static_cast<size_t>(35 * 19 * 2));
}

// Planes given where they lie, rows padded to wider strides (as a decoder's frame has them),
// scale to the very bytes their packed buffer scales to; planes that are missing or narrower
// than their rows scale nothing.
TEST_F(ScalerTest, PlanesWhereTheyLieScaleAsTheirPackedBuffer)
{
    const int strides[3] = {kW + 64, kW / 2 + 32, kW / 2 + 32};
    std::vector<uint8_t> padded(static_cast<size_t>(strides[0] * kH + strides[1] * kH), 0xEE);
    const uint8_t* planes[3] = {padded.data(), padded.data() + strides[0] * kH,
                                padded.data() + strides[0] * kH + strides[1] * kH / 2};
    const uint8_t* from = picture.data();
    for (int i = 0; i < 3; ++i)
    {
        const int row_bytes = i ? kW / 2 : kW;
        for (int row = 0; row < (i ? kH / 2 : kH); ++row, from += row_bytes)
            std::memcpy(const_cast<uint8_t*>(planes[i]) + row * strides[i], from, static_cast<size_t>(row_bytes));
    }
    for (int code : {8, 1})
    {
        const std::vector<uint8_t> want = convert(picture, 1, kW, kH, code, 176, 144);
        std::vector<uint8_t> got(want.size() + 64, 0xEE);
        int len = 0;
        ASSERT_EQ(scaler->scale_planes(planes, strides, reinterpret_cast<char*>(got.data()), &len), 0);
        EXPECT_EQ(static_cast<size_t>(len), want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "code " << code;
        EXPECT_EQ(got[want.size()], 0xEE) << "written past the picture";
    }
    const uint8_t* missing[3] = {planes[0], nullptr, planes[2]};
    const int narrow[3] = {kW - 1, kW / 2, kW / 2};
    std::vector<uint8_t> out(176 * 144 * 3 / 2);
    int len = 0;
    EXPECT_EQ(scaler->scale_planes(missing, strides, reinterpret_cast<char*>(out.data()), &len), -1);
    EXPECT_EQ(scaler->scale_planes(planes, narrow, reinterpret_cast<char*>(out.data()), &len), -1);
}
