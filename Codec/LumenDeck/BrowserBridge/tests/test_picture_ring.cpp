// The picture ring every player keeps its pictures in: numbering, skipping what is gone,
// size changes, the newest picture, repeats and the wait for the next picture.
#include <atomic>
#include <chrono>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "av_player/PictureRing.h"

namespace {

PictureInfo InfoOf(int w, int h)
{
    return PictureInfo{w, h, kFrameKey, 0, 25, 0};
}

// A packed picture of its own buffer, every byte `value`.
LentPicture Picture(int w, int h, uint8_t value)
{
    return LentPicture::OfPacked(std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(w) * h * 3 / 2, value),
                                 InfoOf(w, h));
}

int Store(PictureRing& ring, int w, int h, uint8_t value)
{
    return ring.store(Picture(w, h, value));
}

// The first byte of the picture read after *seq, or -1 when none was read.
int ReadAfter(PictureRing& ring, int* seq)
{
    LentPicture picture;
    return ring.next_after(seq, &picture) ? picture.plane(0)[0] : -1;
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
    LentPicture v;
    ASSERT_TRUE(ring.next_after(&seq, &v));
    EXPECT_EQ(v.packed_bytes(), 8u * 4 * 3 / 2);
    EXPECT_EQ(v.plane(0)[0], 3);
    EXPECT_EQ(v.width(), 8);
    EXPECT_EQ(seq, 3);
    int w = 0, h = 0;
    ASSERT_TRUE(ring.newest_size(&w, &h));
    EXPECT_EQ(w * 100 + h, 804);
}

TEST(PictureRing, RefusesPicturesWithoutPlanesOrSize)
{
    PictureRing ring(5);
    auto bytes = std::make_shared<std::vector<uint8_t>>(64, 0);
    const uint8_t* const planes[3] = {bytes->data(), bytes->data(), bytes->data()};
    const int strides[3] = {8, 4, 4};
    auto sized = [&](int w, int h) { return LentPicture(planes, strides, InfoOf(w, h), bytes); };
    EXPECT_EQ(ring.store(LentPicture()), 0);
    EXPECT_EQ(ring.store(sized(0, 4)), 0);
    EXPECT_EQ(ring.store(sized(8, -4)), 0);
    EXPECT_EQ(ring.store(sized(PictureRing::kMaxSide + 1, 4)), 0);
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

// A picture a reader holds stays as it was while the ring goes round, and the ring lets go of
// every picture it no longer keeps (so that its maker's buffer comes round again).
TEST(PictureRing, HeldPicturesStayAndFreeBuffersAreReused)
{
    PictureRing ring(3);
    int seq = 0;
    const LentPicture first = Picture(8, 4, 1);
    ring.store(first);
    LentPicture held;
    ASSERT_TRUE(ring.next_after(&seq, &held));
    ASSERT_TRUE(held);
    const uint8_t* held_data = held.plane(0);
    for (uint8_t v = 2; v <= 7; ++v)
        Store(ring, 8, 4, v);
    EXPECT_EQ(held.packed_bytes(), 48u);
    std::vector<uint8_t> bytes(48);
    held.pack_into(bytes.data());
    EXPECT_EQ(bytes, std::vector<uint8_t>(48, 1));
    EXPECT_EQ(held.plane(0), held_data);
    EXPECT_EQ(first.holders(), 2) << "the ring let go of the picture it no longer keeps";

    // The three pictures the ring keeps are held by it alone, once each; one more round lets
    // go of all three.
    LentPicture kept[3];
    for (LentPicture& k : kept)
        ASSERT_TRUE(ring.next_after(&seq, &k));
    for (const LentPicture& k : kept)
        EXPECT_EQ(k.holders(), 2);
    for (uint8_t v = 8; v <= 10; ++v)
        Store(ring, 8, 4, v);
    for (const LentPicture& k : kept)
        EXPECT_EQ(k.holders(), 1);

    // A repeat shares the newest picture's buffer and its bytes.
    LentPicture newest, repeated;
    ASSERT_TRUE(ring.newest(&newest));
    ASSERT_GT(ring.repeat_newest(), 0);
    ASSERT_TRUE(ring.newest(&repeated));
    EXPECT_EQ(repeated.plane(0), newest.plane(0));
    EXPECT_EQ(repeated.plane(0)[0], 10);
}

// A decoder that only lends planes for the call has each picture copied once on the way into
// the ring; the copies' buffers come round once the ring and its readers let go of them.
TEST(PictureRing, BorrowedPlanesAreCopiedOnceIntoBuffersThatComeRound)
{
    struct Into : ILentPictureSink
    {
        PictureRing ring{3};
        void lent_picture_callback(const LentPicture& picture) override { ring.store(picture); }
    } into;
    KeptPictureSink kept(&into);
    auto put = [&](uint8_t value) {
        std::vector<uint8_t> bytes(48, value);
        PicturePlanes planes{bytes.data(), bytes.data() + 32, bytes.data() + 40, nullptr};
        PictureInfo info = InfoOf(8, 4);
        kept.decframe_callback(&planes, &info);
    };
    int seq = 0;
    put(1);
    LentPicture held;
    ASSERT_TRUE(into.ring.next_after(&seq, &held));
    std::set<const uint8_t*> buffers;
    for (uint8_t v = 2; v <= 30; ++v)
    {
        put(v);
        LentPicture newest;
        ASSERT_TRUE(into.ring.newest(&newest));
        EXPECT_EQ(newest.plane(0)[0], v);
        buffers.insert(newest.plane(0));
    }
    EXPECT_EQ(held.plane(0)[0], 1) << "a held copy is never written";
    EXPECT_EQ(buffers.count(held.plane(0)), 0u);
    EXPECT_LE(buffers.size(), 4u) << "the ring's three and the one being filled";

    // Planes missing, or no size: nothing is copied or stored.
    const int count = into.ring.count();
    PicturePlanes none{nullptr, nullptr, nullptr, nullptr};
    PictureInfo info = InfoOf(8, 4);
    EXPECT_EQ(kept.decframe_callback(&none, &info), 0);
    EXPECT_EQ(kept.decframe_callback(nullptr, &info), 0);
    std::vector<uint8_t> bytes(48, 1);
    PicturePlanes some{bytes.data(), bytes.data() + 32, bytes.data() + 40, nullptr};
    PictureInfo empty = InfoOf(0, 4);
    EXPECT_EQ(kept.decframe_callback(&some, &empty), 0);
    PictureInfo huge = InfoOf(PictureRing::kMaxSide + 1, 4);
    EXPECT_EQ(kept.decframe_callback(&some, &huge), 0);
    EXPECT_EQ(into.ring.count(), count);
}

// A lent picture is kept by reference and never written: pictures stored later, repeats and
// size changes leave its bytes as the decoder made them.
TEST(PictureRing, LentPicturesAreKeptByReferenceAndNeverWritten)
{
    PictureRing ring(2);
    auto lent = std::make_shared<std::vector<uint8_t>>(48, 5);
    const LentPicture picture = LentPicture::OfPacked(lent, InfoOf(8, 4));
    EXPECT_EQ(ring.store(picture), 1);
    int seq = 0;
    LentPicture seen;
    ASSERT_TRUE(ring.next_after(&seq, &seen));
    EXPECT_EQ(seen.plane(0), lent->data());

    EXPECT_EQ(ring.repeat_newest(), 2);  // both slots now share the lent buffer
    for (uint8_t v = 6; v <= 9; ++v)
        Store(ring, 8, 4, v);
    EXPECT_EQ(*lent, std::vector<uint8_t>(48, 5));
    EXPECT_EQ(ReadAfter(ring, &seq), 8);

    // Too small a buffer for the size it claims, or none: refused, nothing counted.
    EXPECT_EQ(ring.store(LentPicture::OfPacked(lent, InfoOf(16, 8))), 0);
    EXPECT_EQ(ring.store(LentPicture()), 0);
    EXPECT_EQ(ring.store(LentPicture::OfPacked(lent, InfoOf(0, 4))), 0);
    EXPECT_EQ(ring.count(), 6);

    // A lent picture of another size starts a new epoch like any other.
    auto larger = std::make_shared<std::vector<uint8_t>>(16 * 8 * 3 / 2, 3);
    EXPECT_EQ(ring.store(LentPicture::OfPacked(larger, InfoOf(16, 8))), 7);
    EXPECT_EQ(ring.size_epoch(), 6);
    Store(ring, 16, 8, 4);
    EXPECT_EQ(*larger, std::vector<uint8_t>(16 * 8 * 3 / 2, 3));
}
