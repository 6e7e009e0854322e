// The stream decoder through the staged plug-in, checked against ffmpeg's own decoding of the
// same streams (byte-identical I420).
#include "AnnexBReader.h"
#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_PictureLender.h"
#include "DadiveR3/ClassIds.h"
#include "MediaPipelineTestSupport.h"

#include <set>

using namespace mptest;

namespace {

// Takes every picture by reference; holds them all, or only the last `keep`.
class LendingSink : public ICodecSink, public ILentPictureSink
{
public:
    explicit LendingSink(size_t keep) : keep_(keep) {}
    void lent_picture_callback(const LentPicture& picture) override
    {
        EXPECT_TRUE(picture.plane(0) && picture.plane(1) && picture.plane(2));
        EXPECT_GE(picture.stride(0), picture.width());
        EXPECT_GE(picture.stride(1), picture.width() / 2);
        EXPECT_GE(picture.stride(2), picture.width() / 2);
        held.push_back(picture);
        buffers.insert(picture.plane(0));
        if (held.size() > keep_)
            held.erase(held.begin());
    }
    int decframe_callback(PicturePlanes*, PictureInfo*) override
    {
        ADD_FAILURE() << "a sink that takes lent pictures is not handed borrowed planes";
        return 0;
    }

    std::vector<LentPicture> held;
    std::set<const uint8_t*> buffers;

private:
    size_t keep_;
};

std::vector<uint8_t> Packed(const LentPicture& picture)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(picture.packed_bytes()));
    picture.pack_into(bytes.data());
    return bytes;
}

XComPtr<Ix_PictureLender> LenderOf(Ix_CodecStreamDecoder* decoder)
{
    Ix_Object* asked = nullptr;
    if (!decoder->query_object(Ix_PictureLender::iid(), &asked, xModuleHandle()) || !asked)
        return XComPtr<Ix_PictureLender>();
    XComPtr<Ix_PictureLender> lender(static_cast<Ix_PictureLender*>(asked));
    XReleaseChecked(asked);
    return lender;
}

class DecoderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(LoadMediaPipeline());
        decoder = Create<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
        ASSERT_TRUE(decoder);
        decoder->set_callback(&sink);
    }

    // Feeds every access unit of `file` as a source would deliver it; false on an error.
    bool feed(const std::string& file, size_t first = 0, size_t count = SIZE_MAX)
    {
        std::vector<uint8_t> data = ReadFile(MediaPath(file));
        EXPECT_FALSE(data.empty()) << "missing test media " << file;
        std::vector<AccessUnit> units = SplitAccessUnits(data, CodecOfFileName(file));
        bool ok = true;
        // Written as i - first < count because first + count could overflow: 5 + SIZE_MAX wraps to
        // 4 and nothing would be fed.
        for (size_t i = first; i < units.size() && i - first < count; ++i)
        {
            // Key units go in as frame type 1, others as 2, at 25 pictures a second. The time is
            // the unit's index in the file times 40 ms (1000 / 25), so a file fed in two parts
            // keeps one timeline. An error is remembered, but the rest is still fed.
            int rc = decoder->input_data(units[i].key ? 1 : 2, 25, reinterpret_cast<const char*>(units[i].bytes.data()),
                                         static_cast<int>(units[i].bytes.size()), static_cast<int64_t>(i) * 40);
            ok = ok && rc == 0;
        }
        return ok;
    }

    // The tests use this as the number of pictures, which holds for streams with one picture per
    // access unit.
    static size_t UnitCount(const std::string& file)
    {
        return SplitAccessUnits(ReadFile(MediaPath(file)), CodecOfFileName(file)).size();
    }

    // Compares pictures [from, from + n) with ffmpeg's raw decoding of `file` at w x h.
    void expect_like_ffmpeg(const std::string& file, int w, int h, size_t from = 0)
    {
        std::vector<uint8_t> ref = ReadFile(MediaPath(file + ".yuv"));
        // I420 has a full luma plane and two quarter-size chroma planes, so a 352 x 288 picture
        // takes 352 * 288 * 3 / 2 = 152064 bytes.
        const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
        ASSERT_GT(ref.size(), 0u);
        const size_t n = ref.size() / frame;
        std::vector<Picture> pics = sink.pictures();
        // At least, not exactly: the sink may also hold pictures of a later part of the stream.
        // The check also keeps pics[from + i] within the list.
        ASSERT_GE(pics.size(), from + n) << file;
        for (size_t i = 0; i < n; ++i)
        {
            const Picture& p = pics[from + i];
            ASSERT_EQ(p.width, w) << file << " picture " << i;
            ASSERT_EQ(p.height, h) << file << " picture " << i;
            EXPECT_TRUE(p.planes_packed) << file << " picture " << i;
            EXPECT_EQ(p.frame_rate, 25);
            EXPECT_TRUE(std::memcmp(p.i420.data(), ref.data() + i * frame, frame) == 0)
                << file << " picture " << i << " differs from ffmpeg (PSNR "
                << Psnr(p.i420.data(), ref.data() + i * frame, frame) << " dB)";
        }
    }

    // Opens the decoder for `codec_id` and feeds it `file` with every picture lent to `keeper`.
    void feed_lent(LendingSink* keeper, const std::string& file, int codec_id)
    {
        XComPtr<Ix_PictureLender> lender = LenderOf(decoder.get());
        ASSERT_TRUE(lender);
        lender->set_lent_picture_callback(keeper);
        ASSERT_EQ(decoder->open_stream(0, 0, codec_id), 0);
        EXPECT_TRUE(feed(file));
        lender->set_lent_picture_callback(nullptr);
    }

    // Compares lent pictures, packed, with ffmpeg's raw decoding of `file` at w x h.
    static void expect_lent_like_ffmpeg(const std::vector<LentPicture>& held, const std::string& file, int w, int h)
    {
        std::vector<uint8_t> ref = ReadFile(MediaPath(file + ".yuv"));
        const size_t frame = static_cast<size_t>(w) * h * 3 / 2;
        ASSERT_GT(ref.size(), 0u);
        ASSERT_EQ(held.size(), ref.size() / frame) << file;
        for (size_t i = 0; i < held.size(); ++i)
        {
            ASSERT_EQ(held[i].width() * 10000 + held[i].height(), w * 10000 + h) << file << " picture " << i;
            EXPECT_TRUE(std::memcmp(Packed(held[i]).data(), ref.data() + i * frame, frame) == 0)
                << file << " picture " << i << " differs from ffmpeg";
        }
    }

    // Declared before decoder so that it is destroyed after it; the decoder is given a pointer to
    // it.
    RecordingSink sink;
    XComPtr<Ix_CodecStreamDecoder> decoder;
};

struct CodecCase
{
    // feed() splits the file by the codec its name gives, while codec_id is what open_stream() is
    // told, so the rows with ids 12 and 0 test the decoder's own choice of codec.
    const char* file;
    int codec_id;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of CodecCase; it
// makes failures readable instead of a byte dump.
void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.file << " as codec id " << c.codec_id; }

class DecoderCodecTest : public DecoderTest, public ::testing::WithParamInterface<CodecCase>
{
};

}  // namespace

// Sources write 27/173; readers also take the older 28/174; 13 is MPEG-4 Part 2; any other
// number decodes H.264.
INSTANTIATE_TEST_SUITE_P(CodecIds, DecoderCodecTest,
                         ::testing::Values(CodecCase{"h264_352.h264", 27}, CodecCase{"h264_352.h264", 28},
                                           CodecCase{"h264_352.h264", 12}, CodecCase{"h264_352.h264", 0},
                                           CodecCase{"hevc_352.h265", 173}, CodecCase{"hevc_352.h265", 174},
                                           CodecCase{"mpeg4_352.m4v", 13}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) {
                             // gtest wants unique names of letters, digits and underscores.
                             // Cutting at the first underscore drops the dot, and the id tells
                             // rows of the same file apart: h264_352.h264 with 27 becomes
                             // h264_id27.
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('_'));
                             return name + "_id" + std::to_string(info.param.codec_id);
                         });

TEST_P(DecoderCodecTest, PicturesEqualFfmpegsDecoding)
{
    ASSERT_EQ(decoder->open_stream(0, 0, GetParam().codec_id), 0);
    EXPECT_TRUE(feed(GetParam().file));
    expect_like_ffmpeg(GetParam().file, 352, 288);
    std::vector<Picture> pics = sink.pictures();
    ASSERT_FALSE(pics.empty());
    EXPECT_EQ(pics.front().frame_type, 1);  // the stream starts with a key picture
    EXPECT_EQ(pics[1].frame_type, 2);
}

TEST_F(DecoderTest, StreamThatChangesResolutionDeliversEverySizeTightlyPacked)
{
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    EXPECT_TRUE(feed("res_change.h264"));
    const size_t a = UnitCount("res_a.h264");
    const size_t b = UnitCount("res_b.h264");
    expect_like_ffmpeg("res_a.h264", 704, 576, 0);
    // The pictures of res_b follow the a pictures of res_a. H.264 codes whole 16-row macroblocks,
    // so 1080 rows are coded as 1088 (68 * 16) and the decoder has to deliver the cropped height.
    expect_like_ffmpeg("res_b.h264", 1920, 1080, a);
    expect_like_ffmpeg("res_c.h264", 352, 288, a + b);
}

TEST_F(DecoderTest, InputBeforeOpenAndAfterCloseFails)
{
    const char bytes[] = {0, 0, 0, 1, 0x65, 0x11};
    EXPECT_EQ(decoder->input_data(1, 25, bytes, sizeof(bytes), 0), -1);
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    EXPECT_EQ(decoder->close_stream(), 0);
    EXPECT_EQ(decoder->input_data(1, 25, bytes, sizeof(bytes), 0), -1);
    EXPECT_EQ(decoder->close_stream(), 0);  // closing twice is harmless
}

TEST_F(DecoderTest, FrameTypeZeroIsNotDecoded)
{
    const char bytes[] = {0, 0, 0, 1, 0x65, 0x11};
    // The type is looked at before the open state: the same bytes with type 1 fail before open in
    // the test above, with type 0 they return 0.
    EXPECT_EQ(decoder->input_data(0, 25, bytes, sizeof(bytes), 0), 0);  // even before open
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    EXPECT_EQ(decoder->input_data(0, 25, bytes, sizeof(bytes), 0), 0);
    EXPECT_TRUE(sink.pictures().empty());
}

TEST_F(DecoderTest, EmptyAndNullPacketsDoNotEndTheStream)
{
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    const size_t n = UnitCount("h264_352.h264");
    EXPECT_TRUE(feed("h264_352.h264", 0, n / 2));
    // Keep-alives and RtmpSource's empty packet: FFmpeg would take these as "drain".
    EXPECT_EQ(decoder->input_data(1, 25, nullptr, 0, 0), 0);
    EXPECT_EQ(decoder->input_data(2, 25, "", 0, 0), 0);
    EXPECT_EQ(decoder->input_data(2, 25, "x", -5, 0), 0);
    // Picks up at the unit where the first half ended. It would fail if one of the three packets
    // had put the decoder into draining, in which FFmpeg refuses further input until it is
    // flushed.
    EXPECT_TRUE(feed("h264_352.h264", n / 2));
    expect_like_ffmpeg("h264_352.h264", 352, 288);
}

TEST_F(DecoderTest, ReopeningSwitchesCodecCleanly)
{
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    EXPECT_TRUE(feed("h264_352.h264", 0, 5));
    ASSERT_EQ(decoder->open_stream(0, 0, 173), 0);  // an open decoder is closed first
    // Counted after the reopening, so any picture the closing still hands out belongs to the first
    // stream.
    const size_t before = sink.pictures().size();
    EXPECT_TRUE(feed("hevc_352.h265"));
    std::vector<uint8_t> ref = ReadFile(MediaPath("hevc_352.h265.yuv"));
    std::vector<Picture> pics = sink.pictures();
    const size_t frame = 352 * 288 * 3 / 2;
    ASSERT_EQ(pics.size() - before, ref.size() / frame);
    EXPECT_TRUE(std::memcmp(pics[before].i420.data(), ref.data(), frame) == 0);
}

TEST_F(DecoderTest, GarbageIsAnErrorAndTheNextKeyPictureDecodes)
{
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    std::vector<char> junk(4096);
    for (size_t i = 0; i < junk.size(); ++i)
        junk[i] = static_cast<char>((i * 7919u) >> 3);
    decoder->input_data(1, 25, junk.data(), static_cast<int>(junk.size()), 0);  // 0 or -1, never a crash
    const size_t before = sink.pictures().size();
    EXPECT_TRUE(feed("h264_352.h264"));
    std::vector<Picture> pics = sink.pictures();
    std::vector<uint8_t> ref = ReadFile(MediaPath("h264_352.h264.yuv"));
    const size_t frame = 352 * 288 * 3 / 2;
    ASSERT_EQ(pics.size() - before, ref.size() / frame);
    EXPECT_TRUE(std::memcmp(pics.back().i420.data(), ref.data() + ref.size() - frame, frame) == 0);
}

TEST_F(DecoderTest, WithoutSinkPicturesAreDropped)
{
    decoder->set_callback(nullptr);
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    EXPECT_TRUE(feed("h264_352.h264"));
    EXPECT_TRUE(sink.pictures().empty());
}

// Lent pictures are the decoder's own frames, and stay so while held however many follow;
// their planes pack into ffmpeg's pictures.
TEST_F(DecoderTest, LentPicturesStayAsDecodedWhileHeldAndLetGoOnesComeRound)
{
    LendingSink keeps_all(SIZE_MAX);
    decoder->set_callback(&keeps_all);
    feed_lent(&keeps_all, "h264_352.h264", 27);
    ASSERT_GT(keeps_all.held.size(), 10u);
    expect_lent_like_ffmpeg(keeps_all.held, "h264_352.h264", 352, 288);
    for (size_t i = 0; i < keeps_all.held.size(); ++i)
    {
        EXPECT_EQ(keeps_all.held[i].info().frame_type, i % 12 == 0 ? 1 : 2);  // a key picture every 12
        EXPECT_EQ(keeps_all.held[i].info().frame_rate, 25);
    }

    // Once let go, frames come round again: a sink keeping five sees few of them.
    const size_t pictures = keeps_all.held.size();
    keeps_all.held.clear();
    LendingSink keeps_five(5);
    decoder->set_callback(&keeps_five);
    feed_lent(&keeps_five, "h264_352.h264", 27);
    EXPECT_LE(keeps_five.buffers.size(), 8u);

    // Without a lent-picture sink the pictures are borrowed planes again.
    decoder->set_callback(&sink);
    EXPECT_TRUE(feed("h264_352.h264"));
    EXPECT_EQ(sink.pictures().size(), pictures);
}

// A 704-wide picture lies in the decoder's frame with rows padded to a wider stride; lent as it
// is, it packs into ffmpeg's picture, as the borrowed planes of the same stream are.
TEST_F(DecoderTest, LentPicturesOfPaddedRowsPackIntoFfmpegsPictures)
{
    LendingSink keeps_all(SIZE_MAX);
    feed_lent(&keeps_all, "res_a.h264", 27);
    expect_lent_like_ffmpeg(keeps_all.held, "res_a.h264", 704, 576);
    for (const LentPicture& p : keeps_all.held)
    {
        EXPECT_GT(p.stride(0), 704) << "the decoder's rows are padded";
        EXPECT_FALSE(p.planes_packed());
    }
    ASSERT_EQ(decoder->open_stream(0, 0, 27), 0);
    EXPECT_TRUE(feed("res_a.h264"));
    expect_like_ffmpeg("res_a.h264", 704, 576);
}

namespace {

class DecoderLayoutTest : public DecoderTest, public ::testing::WithParamInterface<CodecCase>
{
};

}  // namespace

// Pictures in other layouts than planar 8-bit 4:2:0 (10-bit H.265 cameras, H.264 High 4:2:2
// and High 4:4:4) are converted to I420, as borrowed planes and as lent pictures alike, each
// as ffmpeg converts it (-pix_fmt yuv420p).
INSTANTIATE_TEST_SUITE_P(Layouts, DecoderLayoutTest,
                         ::testing::Values(CodecCase{"hevc_10bit.h265", 173}, CodecCase{"h264_422.h264", 27},
                                           CodecCase{"h264_444.h264", 27}),
                         [](const ::testing::TestParamInfo<CodecCase>& info) {
                             std::string name = info.param.file;
                             return name.substr(0, name.find('.'));
                         });

TEST_P(DecoderLayoutTest, PicturesAreConvertedAsFfmpegConvertsThem)
{
    ASSERT_EQ(decoder->open_stream(0, 0, GetParam().codec_id), 0);
    EXPECT_TRUE(feed(GetParam().file));
    expect_like_ffmpeg(GetParam().file, 352, 288);

    LendingSink keeps_all(SIZE_MAX);
    feed_lent(&keeps_all, GetParam().file, GetParam().codec_id);
    expect_lent_like_ffmpeg(keeps_all.held, GetParam().file, 352, 288);
}
