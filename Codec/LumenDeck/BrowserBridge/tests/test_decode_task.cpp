// The shared decode task through the session map, on pipeline doubles: one task per key,
// grey before the first picture, copies and scaled copies of the latest picture, a stream
// header in mid-stream, the idle stop and the task leaving its entry.
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineDoubles.h"
#include "av_player/AVPlayerProxy.h"
#include "av_player/DecodeTasks.h"
#include "av_player/SessionHousekeeping.h"

namespace {

std::atomic<int> g_tasks_alive{0};

// Counts the tasks that are not destroyed yet, so a test ends only after their threads.
class CountedTask : public AVPlayerTask
{
public:
    template <class... A>
    explicit CountedTask(A&&... a) : AVPlayerTask(std::forward<A>(a)...)
    {
        ++g_tasks_alive;
    }
    ~CountedTask() override { --g_tasks_alive; }
};

struct Tasks
{
    doubles::Factory factory;
    uint64_t now_ms = 1000000;
    std::atomic<int> made{0};
    SessionLimit limit;
    AVPlayerProxy registry{[this] { return now_ms; }};
    DecodeTasks tasks{registry, limit, [this](int protocol, const std::string& text, int stream, TaskOwner* owner) {
                          ++made;
                          DecodeTaskTimings t;
                          t.no_picture_ms = 400;
                          return new CountedTask(&factory, owner, protocol, text, stream, t);
                      }};
    SessionHousekeeping housekeeping{registry, limit};

    ~Tasks()
    {
        housekeeping.pass(now_ms + 6000);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (g_tasks_alive.load() > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(g_tasks_alive.load(), 0);
    }

    std::vector<char> frame(const std::string& url, int stream, int w, int h, int* rc = nullptr)
    {
        std::vector<char> out(static_cast<size_t>(w) * h * 3 / 2, 0);
        int length = -1;
        int r = tasks.get_task_frame(PROTOCOL_RTSP, url, stream, w, h, out.data(), &length);
        if (rc)
            *rc = r;
        EXPECT_EQ(length, static_cast<int>(out.size()));
        return out;
    }
    // Feeds the task of the last stream player a key frame whose picture bytes are `value`.
    void feed(char value)
    {
        auto& r = factory.record;
        ICodecSink* sink;
        {
            std::lock_guard<std::mutex> lock(r.m);
            sink = r.sink;
        }
        std::vector<char> bytes(8, value);
        FrameInfo info{};
        info.frame_type = kFrameKey;
        int before;
        {
            std::lock_guard<std::mutex> lock(r.m);
            before = r.decoded;
        }
        sink->realdata_callback(kSinkKindStream, bytes.data(), 8, &info);
        // The picture is in the task's ring once the decoder's callback has returned.
        r.wait([&] { return r.decoded > before; });
    }
};

}  // namespace

TEST(DecodeTask, OneTaskPerKeyGreyUntilThePicture)
{
    Tasks t;
    std::vector<char> grey = t.frame("rtsp://127.0.0.1/a", 0, 16, 8);
    EXPECT_EQ(grey, std::vector<char>(16 * 8 * 3 / 2, 0x7F));
    t.frame("rtsp://127.0.0.1/a", 0, 32, 16);
    EXPECT_EQ(t.made.load(), 1);
    t.frame("rtsp://127.0.0.1/a", 1, 16, 8);
    EXPECT_EQ(t.made.load(), 2) << "another stream number is another task";
    EXPECT_EQ(t.registry.size(), 2u);
    PlayerEntry e;
    // The key is "<protocol>_<source text>_<stream>", written out here rather than made by Key().
    ASSERT_TRUE(t.registry.entry("20002_rtsp://127.0.0.1/a_0", &e));
    EXPECT_EQ(e.kind, PLAYER_KIND_LIVE);
    EXPECT_EQ(e.source_text, "rtsp://127.0.0.1/a");
    auto& r = t.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.plays == 2; }));
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.request.protocol, PROTOCOL_RTSP);
    EXPECT_EQ(r.request.url, "rtsp://127.0.0.1/a");
    EXPECT_EQ(r.strategy, -1) << "the stream player keeps its own strategy";
}

TEST(DecodeTask, TheLatestPictureIsCopiedOrScaled)
{
    Tasks t;
    t.frame("rtsp://127.0.0.1/b", 0, 64, 32);
    auto& r = t.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.sink != nullptr; }));
    t.feed(5);
    t.feed(9);
    EXPECT_EQ(t.frame("rtsp://127.0.0.1/b", 0, 64, 32), std::vector<char>(64 * 32 * 3 / 2, 9));
    std::vector<char> scaled = t.frame("rtsp://127.0.0.1/b", 0, 32, 16);
    EXPECT_EQ(static_cast<unsigned char>(scaled[0]), 0xAB);
    std::lock_guard<std::mutex> lock(r.m);
    ASSERT_EQ(r.formats.size(), 1u);
    EXPECT_EQ(r.formats[0], (std::vector<int>{1, 64, 32, 1, 32, 16, 0}));
}

TEST(DecodeTask, AStreamHeaderInMidStreamOpensTheDecoderAgain)
{
    Tasks t;
    t.frame("rtsp://127.0.0.1/c", 0, 16, 8);
    auto& r = t.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.sink != nullptr; }));
    t.feed(1);
    EXPECT_EQ(r.codec, kWireCodecH264Old);
    StreamHeader1 h = StreamHeader1::Make(kWireCodecHevc, 64, 32);
    FrameInfo info{};
    r.sink->realdata_callback(kSinkKindStream, h.data(), StreamHeader1::kSize, &info);
    ASSERT_TRUE(r.wait([&] { return r.codec == kWireCodecHevc; }));
}

TEST(DecodeTask, AnIdleTaskIsStoppedAndLeavesItsEntry)
{
    Tasks t;
    t.frame("rtsp://127.0.0.1/d", 0, 16, 8);
    auto& r = t.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.plays == 1; }));
    t.now_ms += 6000;
    t.housekeeping.pass(t.now_ms);
    ASSERT_TRUE(r.wait([&] { return r.stream_released; }));
    // The next request finds the stopped key and starts a new task for it.
    t.frame("rtsp://127.0.0.1/d", 0, 16, 8);
    EXPECT_EQ(t.made.load(), 2);
    // A task without pictures ends by itself and takes its entry with it.
    const std::string key = AVPlayerTask::Key(PROTOCOL_RTSP, "rtsp://127.0.0.1/d", 0);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.registry.entry(key, nullptr) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(t.registry.entry(key, nullptr));
    EXPECT_EQ(t.tasks.release_task(PROTOCOL_RTSP, "rtsp://127.0.0.1/d", 0), -1);
}
