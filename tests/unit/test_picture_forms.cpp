// The two forms of a decoded picture: the lent picture (planes where its maker left them, held by
// reference) and decframe_callback's borrowed packed planes, and the adapters between them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Codec/LentPicture.h"
#include "Codec/PictureSinkAdapters.h"

namespace {

const int kW = 10;
const int kH = 6;
const int kLuma = kW * kH;

// Picture bytes that tell every plane, row and column apart.
uint8_t Expected(int plane, int row, int column)
{
    return static_cast<uint8_t>(plane * 80 + row * 11 + column);
}

// The packed layout written out by hand: Y rows of kW, then U and V rows of kW / 2.
std::vector<uint8_t> PackedByHand()
{
    std::vector<uint8_t> out;
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < (plane ? kH / 2 : kH); ++row)
            for (int column = 0; column < (plane ? kW / 2 : kW); ++column)
                out.push_back(Expected(plane, row, column));
    return out;
}

PictureInfo Info(int w, int h)
{
    return PictureInfo{w, h, kFrameOther, 0, 25, 0};
}

// The picture in planes apart, each row `pad` bytes wider than its width (padding 0xEE), as a
// decoder's frame has it.
LentPicture Padded(int pad)
{
    auto memory = std::make_shared<std::vector<uint8_t>>(4096, 0xEE);
    const int strides[3] = {kW + pad, kW / 2 + pad, kW / 2 + pad};
    const uint8_t* planes[3] = {memory->data(), memory->data() + 1024, memory->data() + 2048};
    for (int plane = 0; plane < 3; ++plane)
        for (int row = 0; row < (plane ? kH / 2 : kH); ++row)
            for (int column = 0; column < (plane ? kW / 2 : kW); ++column)
                (*memory)[static_cast<size_t>(plane * 1024 + row * strides[plane] + column)] =
                    Expected(plane, row, column);
    return LentPicture(planes, strides, Info(kW, kH), memory);
}

struct BorrowedSink : ICodecSink
{
    std::vector<uint8_t> bytes;
    bool packed = false;
    PictureInfo info{};
    int calls = 0;
    int decframe_callback(PicturePlanes* planes, PictureInfo* i) override
    {
        ++calls;
        info = *i;
        const size_t luma = static_cast<size_t>(i->width) * i->height;
        packed = planes->u == planes->y + luma && planes->v == planes->u + luma / 4 && !planes->reserved;
        bytes.assign(planes->y, planes->y + luma * 3 / 2);
        return 0;
    }
};

}  // namespace

// Packing takes the rows' widths, not their strides; only a picture whose planes lie as the
// packed layout has them (rows back to back, even sides) says so.
TEST(LentPicture, PacksPaddedRowsAndTellsWhereThePlanesLieWhole)
{
    for (int pad : {0, 6, 54})
    {
        const LentPicture picture = Padded(pad);
        EXPECT_EQ(picture.packed_bytes(), static_cast<uint64_t>(kLuma * 3 / 2));
        EXPECT_EQ(picture.packed_plane_bytes(0), static_cast<size_t>(kLuma));
        EXPECT_EQ(picture.packed_plane_bytes(2), static_cast<size_t>(kLuma / 4));
        EXPECT_EQ(picture.planes_packed(), pad == 0) << pad;
        std::vector<uint8_t> out(kLuma * 3 / 2, 0);
        picture.pack_into(out.data());
        EXPECT_EQ(out, PackedByHand()) << pad;
    }
    const LentPicture packed =
        LentPicture::OfPacked(std::make_shared<std::vector<uint8_t>>(PackedByHand()), Info(kW, kH));
    ASSERT_TRUE(packed);
    EXPECT_TRUE(packed.planes_packed());
    EXPECT_EQ(packed.plane(1), packed.plane(0) + kLuma);
    EXPECT_EQ(packed.plane(2), packed.plane(1) + kLuma / 4);
    EXPECT_EQ(packed.holders(), 1);
    EXPECT_FALSE(LentPicture::OfPacked(std::make_shared<std::vector<uint8_t>>(kLuma), Info(kW, kH)));
    EXPECT_FALSE(LentPicture::OfPacked(nullptr, Info(kW, kH)));
    EXPECT_FALSE(LentPicture());
    // Odd sides never count as whole planes (the packed chroma rows are cut to w/2).
    EXPECT_FALSE(LentPicture::OfPacked(std::make_shared<std::vector<uint8_t>>(64), Info(5, 4)).planes_packed());
}

// A sink of borrowed planes gets each lent picture packed into one buffer (U at Y + w*h, V at
// U + w*h/4), with the picture's info; without a sink nothing is packed.
TEST(BorrowedPlanesSink, HandsLentPicturesOverAsPackedBorrowedPlanes)
{
    BorrowedPlanesSink adapter;
    adapter.lent_picture_callback(Padded(6));  // no sink yet: nothing happens
    BorrowedSink sink;
    adapter.set_sink(&sink);
    EXPECT_EQ(adapter.sink(), &sink);
    adapter.lent_picture_callback(Padded(6));
    adapter.lent_picture_callback(LentPicture());
    EXPECT_EQ(sink.calls, 1);
    EXPECT_TRUE(sink.packed);
    EXPECT_EQ(sink.bytes, PackedByHand());
    EXPECT_EQ(sink.info.width * 100 + sink.info.height, 1006);
    EXPECT_EQ(sink.info.frame_type, 2);
    EXPECT_EQ(sink.info.frame_rate, 25);
}

// Borrowed planes become a lent picture of a copy: the caller's memory may change right after.
TEST(KeptPictureSink, KeepsACopyOfTheBorrowedPlanes)
{
    struct Keeper : ILentPictureSink
    {
        std::vector<LentPicture> kept;
        void lent_picture_callback(const LentPicture& picture) override { kept.push_back(picture); }
    } keeper;
    KeptPictureSink adapter(&keeper);
    std::vector<uint8_t> bytes = PackedByHand();
    PicturePlanes planes{bytes.data(), bytes.data() + kLuma, bytes.data() + kLuma + kLuma / 4, nullptr};
    PictureInfo info = Info(kW, kH);
    EXPECT_EQ(adapter.decframe_callback(&planes, &info), 0);
    std::fill(bytes.begin(), bytes.end(), 0);
    ASSERT_EQ(keeper.kept.size(), 1u);
    const LentPicture& picture = keeper.kept[0];
    EXPECT_NE(picture.plane(0), bytes.data());
    std::vector<uint8_t> out(kLuma * 3 / 2);
    picture.pack_into(out.data());
    EXPECT_EQ(out, PackedByHand());
    EXPECT_EQ(picture.info().frame_type, 2);
}
