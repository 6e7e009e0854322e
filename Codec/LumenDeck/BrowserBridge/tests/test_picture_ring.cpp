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
