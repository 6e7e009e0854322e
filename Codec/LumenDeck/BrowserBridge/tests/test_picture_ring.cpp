// The picture ring every player keeps its pictures in: numbering, skipping what is gone,
// size changes, the newest picture, repeats and the wait for the next picture.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "av_player/PictureRing.h"

namespace {

int Store(PictureRing& ring, int w, int h, uint8_t value)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(w) * h * 3 / 2, value);
    PicturePlanes planes{bytes.data(), bytes.data() + w * h, bytes.data() + w * h + w * h / 4, nullptr};
    return ring.store(planes, w, h);
}

// The first byte of the picture read after *seq, or -1 when none was read.
int ReadAfter(PictureRing& ring, int* seq)
{
    int first = -1;
    ring.read_after(seq, [&](const PictureRing::View& v) { first = v.data[0]; });
    return first;
}

}  // namespace

TEST(PictureRing, NumbersPicturesAndSkipsToTheOldestKept)
{
    PictureRing ring(5);
    int seq = 0;
    EXPECT_EQ(ReadAfter(ring, &seq), -1);
    EXPECT_EQ(Store(ring, 8, 4, 1), 1);
    EXPECT_EQ(ReadAfter(ring, &seq), 1);
    EXPECT_EQ(seq, 1);
    EXPECT_EQ(ReadAfter(ring, &seq), -1);
    for (uint8_t v = 2; v <= 9; ++v)
        Store(ring, 8, 4, v);
    EXPECT_EQ(ring.count(), 9);
    EXPECT_EQ(ReadAfter(ring, &seq), 5);  // pictures 2 to 4 are gone
    EXPECT_EQ(seq, 5);
    for (int v = 6; v <= 9; ++v)
        EXPECT_EQ(ReadAfter(ring, &seq), v);
    EXPECT_EQ(ReadAfter(ring, &seq), -1);
}

TEST(PictureRing, ASizeChangeStartsANewEpoch)
{
    PictureRing ring(5);
    Store(ring, 16, 8, 1);
    Store(ring, 16, 8, 2);
    Store(ring, 8, 4, 3);
    EXPECT_EQ(ring.size_epoch(), 2);
    int seq = 0;
    int width = 0;
    ring.read_after(&seq, [&](const PictureRing::View& v) {
        width = v.width;
        EXPECT_EQ(v.bytes, 8u * 4 * 3 / 2);
        EXPECT_EQ(v.data[0], 3);
    });
    EXPECT_EQ(width, 8);
    EXPECT_EQ(seq, 3);
    int w = 0, h = 0;
    ASSERT_TRUE(ring.newest_size(&w, &h));
    EXPECT_EQ(w * 100 + h, 804);
}

TEST(PictureRing, RefusesPicturesWithoutPlanesOrSize)
{
    PictureRing ring(5);
    std::vector<uint8_t> bytes(64, 0);
    PicturePlanes none{nullptr, nullptr, nullptr, nullptr};
    PicturePlanes some{bytes.data(), bytes.data(), bytes.data(), nullptr};
    EXPECT_EQ(ring.store(none, 8, 4), 0);
    EXPECT_EQ(ring.store(some, 0, 4), 0);
    EXPECT_EQ(ring.store(some, 8, -4), 0);
    EXPECT_EQ(ring.store(some, PictureRing::kMaxSide + 1, 4), 0);
    EXPECT_EQ(ring.count(), 0);
    EXPECT_EQ(ring.repeat_newest(), 0);
    std::vector<uint8_t> copy;
    int w, h;
    EXPECT_FALSE(ring.copy_newest(&copy, &w, &h));
}

TEST(PictureRing, NewestAndRepeatsInRingsOfOneAndFiveSlots)
{
    for (int slots : {1, 5})
    {
        PictureRing ring(slots);
        Store(ring, 8, 4, 7);
        Store(ring, 8, 4, 9);
        EXPECT_EQ(ring.repeat_newest(), 3) << slots;
        EXPECT_EQ(ring.repeat_newest(), 4) << slots;
        std::vector<uint8_t> copy;
        int w = 0, h = 0;
        ASSERT_TRUE(ring.copy_newest(&copy, &w, &h));
        EXPECT_EQ(copy, std::vector<uint8_t>(48, 9)) << slots;
        int seq = 3;
        EXPECT_EQ(ReadAfter(ring, &seq), 9) << slots;
        EXPECT_EQ(seq, 4);
    }
}

TEST(PictureRing, AWaitingReaderWakesOnTheNextPicture)
{
    PictureRing ring(5);
    Store(ring, 8, 4, 1);
    std::atomic<bool> woke{false};
    auto start = std::chrono::steady_clock::now();
    std::thread reader([&] {
        ring.wait_after(1, 10000);
        woke = true;
    });
    // The reader waits until a second picture is stored (its count, not a timer, ends the wait).
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke.load());
    Store(ring, 8, 4, 2);
    reader.join();
    EXPECT_TRUE(woke.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A picture already there ends the wait at once.
    ring.wait_after(0, 10000);
}

// A picture a reader holds stays as it was while the ring goes round; a ring nobody holds
// from keeps its buffers (no picture is allocated once every slot has one).
TEST(PictureRing, HeldPicturesStayAndFreeBuffersAreReused)
{
    PictureRing ring(3);
    int seq = 0;
    Store(ring, 8, 4, 1);
    SharedPicture held;
    ring.read_after(&seq, [&](const PictureRing::View& v) { held = v.share(); });
    ASSERT_TRUE(held);
    const uint8_t* held_data = held.data();
    for (uint8_t v = 2; v <= 7; ++v)
        Store(ring, 8, 4, v);
    EXPECT_EQ(held.bytes, 48u);
    EXPECT_EQ(std::vector<uint8_t>(held.data(), held.data() + held.bytes), std::vector<uint8_t>(48, 1));
    EXPECT_EQ(held.data(), held_data);

    // Nobody holds anything now: one more round of the ring writes into the same three buffers.
    held = SharedPicture();
    for (uint8_t v = 8; v <= 10; ++v)
        Store(ring, 8, 4, v);
    std::vector<const uint8_t*> buffers;
    ring.read_after(&seq, [&](const PictureRing::View& v) { buffers.push_back(v.data); });
    ring.read_after(&seq, [&](const PictureRing::View& v) { buffers.push_back(v.data); });
    ring.read_after(&seq, [&](const PictureRing::View& v) { buffers.push_back(v.data); });
    ASSERT_EQ(buffers.size(), 3u);
    for (uint8_t v = 11; v <= 13; ++v)
        Store(ring, 8, 4, v);
    for (int i = 0; i < 3; ++i)
    {
        SharedPicture p;
        ring.read_after(&seq, [&](const PictureRing::View& v) { p = v.share(); });
        EXPECT_EQ(p.data(), buffers[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(p.data()[0], 11 + i);
    }

    // A repeat shares the newest picture's buffer and its bytes.
    SharedPicture newest, repeated;
    ASSERT_TRUE(ring.share_newest(&newest));
    ASSERT_GT(ring.repeat_newest(), 0);
    ASSERT_TRUE(ring.share_newest(&repeated));
    EXPECT_EQ(repeated.data(), newest.data());
    EXPECT_EQ(repeated.data()[0], 13);
}

// A lent picture is kept by reference and never written: pictures copied in later, repeats
// and size changes leave its bytes as the decoder made them.
TEST(PictureRing, LentPicturesAreKeptByReferenceAndNeverWritten)
{
    PictureRing ring(2);
    auto lent = std::make_shared<std::vector<uint8_t>>(48, 5);
    const LentPicture picture = lent;
    EXPECT_EQ(ring.store_lent(picture, 8, 4), 1);
    int seq = 0;
    const uint8_t* seen = nullptr;
    ring.read_after(&seq, [&](const PictureRing::View& v) { seen = v.data; });
    EXPECT_EQ(seen, lent->data());

    EXPECT_EQ(ring.repeat_newest(), 2);          // both slots now share the lent buffer
    for (uint8_t v = 6; v <= 9; ++v)
        Store(ring, 8, 4, v);                    // copies go into buffers of the ring's own
    EXPECT_EQ(*lent, std::vector<uint8_t>(48, 5));
    EXPECT_EQ(ReadAfter(ring, &seq), 8);

    // Too small a buffer for the size it claims, or none: refused, nothing counted.
    EXPECT_EQ(ring.store_lent(picture, 16, 8), 0);
    EXPECT_EQ(ring.store_lent(LentPicture(), 8, 4), 0);
    EXPECT_EQ(ring.store_lent(picture, 0, 4), 0);
    EXPECT_EQ(ring.count(), 6);

    // A lent picture of another size starts a new epoch like a copied one.
    auto larger = std::make_shared<std::vector<uint8_t>>(16 * 8 * 3 / 2, 3);
    EXPECT_EQ(ring.store_lent(larger, 16, 8), 7);
    EXPECT_EQ(ring.size_epoch(), 6);
    Store(ring, 16, 8, 4);
    EXPECT_EQ(*larger, std::vector<uint8_t>(16 * 8 * 3 / 2, 3));
}
