// The two buffers between callers and PortAudio's callbacks, without a sound device.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "AudioCaptureQueue.h"
#include "AudioPlaybackBuffer.h"
#include "G711Alaw.h"
#include "TestSupport.h"

// An A-law code is one byte and decodes to a 16-bit sample, so 32768 codes fill the buffer to
// exactly 65536 bytes; fill() counts PCM bytes, not codes.
TEST(AudioPlaybackBuffer, HoldsSixtyFourKibibytesAndDropsWholePacketsBeyond)
{
    AudioPlaybackBuffer buffer;
    std::vector<uint8_t> packet(32768, 0xD5);
    EXPECT_EQ(buffer.append_alaw(packet.data(), 32768), 0);
    EXPECT_EQ(buffer.fill(), 65536u);
    const uint8_t one = 0xD5;
    // One more code needs two bytes and none are left, so the packet is refused whole and fill()
    // stays as it was.
    EXPECT_EQ(buffer.append_alaw(&one, 1), -1);
    EXPECT_EQ(buffer.fill(), 65536u);
    EXPECT_EQ(buffer.append_alaw(nullptr, 1), -1);
    EXPECT_EQ(buffer.append_alaw(&one, -1), -1);
}

TEST(AudioPlaybackBuffer, AnUnderrunPlaysSilenceAndKeepsWhatIsBuffered)
{
    AudioPlaybackBuffer buffer;
    std::vector<uint8_t> codes(300);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = static_cast<uint8_t>(i);
    ASSERT_EQ(buffer.append_alaw(codes.data(), 300), 0);  // 600 PCM bytes
    // Prefilled with 0xEE so that the zeros checked below can only have been written by take().
    // 600 bytes cannot serve a request for 640, so nothing is played in part.
    std::vector<uint8_t> out(640, 0xEE);
    buffer.take(out.data(), 640);
    EXPECT_EQ(out, std::vector<uint8_t>(640, 0));
    EXPECT_EQ(buffer.fill(), 600u);

    // The buffered samples come out in order, decoded.
    std::vector<uint8_t> front(200);
    buffer.take(front.data(), 200);
    EXPECT_EQ(buffer.fill(), 400u);
    const int16_t* samples = reinterpret_cast<const int16_t*>(front.data());
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(samples[i], g711::AlawDecode(static_cast<uint8_t>(i)));
    buffer.take(front.data(), 200);
    EXPECT_EQ(reinterpret_cast<const int16_t*>(front.data())[0], g711::AlawDecode(100));
}

TEST(AudioPlaybackBuffer, SamplesComeOutInOrderAcrossTheRingsEnd)
{
    AudioPlaybackBuffer buffer;
    std::vector<uint8_t> codes(100);
    std::vector<int16_t> expected;
    std::vector<int16_t> got;
    // 700 rounds of 200 PCM bytes in, 200 out: the ring's end is passed twice.
    for (int round = 0; round < 700; ++round)
    {
        for (size_t i = 0; i < codes.size(); ++i)
        {
            // The cast wraps at 256. Each round starts 7 codes further on than the one before, so
            // a block lost, repeated or swapped with its neighbour shows in the comparison.
            codes[i] = static_cast<uint8_t>(round * 7 + i);
            expected.push_back(g711::AlawDecode(codes[i]));
        }
        ASSERT_EQ(buffer.append_alaw(codes.data(), 100), 0);
        // 234 of the 700 rounds skip the take and leave 200 bytes each, 46800 in all. That stays
        // below 65536, so no append is refused, and each take finds at least 200 bytes.
        if (round % 3 == 0)
            continue;  // let some data stay behind
        std::vector<uint8_t> out(200);
        buffer.take(out.data(), 200);
        const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
        got.insert(got.end(), s, s + 100);
    }
    // Stops before an underrun, whose silence would otherwise end up in got.
    while (buffer.fill() >= 200)
    {
        std::vector<uint8_t> out(200);
        buffer.take(out.data(), 200);
        const int16_t* s = reinterpret_cast<const int16_t*>(out.data());
        got.insert(got.end(), s, s + 100);
    }
    EXPECT_EQ(got, expected);
    buffer.take(nullptr, 0);  // a callback of no frames
}

TEST(AudioCaptureQueue, DeliversInOrderOnItsOwnThreadAndDrainsOnStop)
{
    AudioCaptureQueue queue(4, 8);
    std::mutex mutex;
    std::vector<int> seen;
    std::thread::id delivery_thread;
    ASSERT_TRUE(queue.start([&](const uint8_t* data, size_t len) {
        std::lock_guard<std::mutex> lock(mutex);
        delivery_thread = std::this_thread::get_id();
        EXPECT_EQ(len, 3u);
        seen.push_back(data[0]);
    }));
    for (int i = 0; i < 3; ++i)
    {
        uint8_t* slot = queue.begin_push();
        ASSERT_NE(slot, nullptr);
        slot[0] = static_cast<uint8_t>(i);
        queue.commit(3);
    }
    // stop() delivers what is still queued and ends the thread, so seen and delivery_thread can be
    // read below without the mutex.
    queue.stop();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_NE(delivery_thread, std::this_thread::get_id());
    EXPECT_EQ(queue.dropped(), 0u);
}

TEST(AudioCaptureQueue, ABlockedSinkCostsDroppedFramesNeverAWaitingProducer)
{
    AudioCaptureQueue queue(4, 16);
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> delivered{0};
    ASSERT_TRUE(queue.start([&](const uint8_t*, size_t) {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [&] { return release; });
        ++delivered;
    }));
    // The first frame is taken by the blocked sink, four more fill the ring, the rest drop.
    const uint64_t before = NowMs();
    int queued = 0;
    for (int i = 0; i < 20; ++i)
    {
        if (uint8_t* slot = queue.begin_push())
        {
            slot[0] = 1;
            queue.commit(1);
            ++queued;
        }
        if (i == 0)
        {
            ASSERT_TRUE(WaitUntil([&] { return queue.begin_push() != nullptr && queued == 1; }, 2000));
        }
    }
    EXPECT_LT(NowMs() - before, 1000u);
    // One frame in the sink and four in the ring are the most that can be queued, fewer if the
    // thread takes the first one late. Hence bounds instead of exact counts: at least 20 - 5 = 15
    // are dropped.
    EXPECT_LE(queued, 5);
    EXPECT_GE(queue.dropped(), 15u);
    {
        // The sink must be released before stop(), which waits for it. Setting the flag under the
        // mutex keeps the wake-up from falling between the sink's check and its wait.
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    cv.notify_all();
    queue.stop();
    EXPECT_EQ(delivered.load(), queued);
}

TEST(AudioCaptureQueue, ASinkMayStopItsOwnQueue)
{
    AudioCaptureQueue queue(2, 4);
    std::atomic<bool> stopped{false};
    ASSERT_TRUE(queue.start([&](const uint8_t*, size_t) {
        queue.stop();
        // Reached only if stop() returned on the delivery thread, which cannot join itself.
        stopped = true;
    }));
    queue.begin_push();
    queue.commit(1);
    EXPECT_TRUE(WaitUntil([&] { return stopped.load(); }, 2000));
    queue.stop();  // joins the thread that ended itself
}
