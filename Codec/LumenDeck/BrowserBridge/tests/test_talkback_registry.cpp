// The talkback registry with session doubles and a hand-driven clock: one session per
// channel, heartbeats, the watchdog's idle rule, bounded stops that never hold the registry's
// lock, and sessions that overrun the bound being joined later.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "av_stream/AVStreamAttemper.h"

namespace {

// What the doubles did, in order ("start c1", "stop c1", "end c1", "destroy c1").
struct Journal
{
    std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
};

// Ends when asked, after `end_delay_ms`; may refuse to start.
class SessionDouble : public TalkbackSession
{
public:
    SessionDouble(Journal* journal, std::string name, int start_result, int end_delay_ms)
        : journal_(journal), name_(std::move(name)), start_result_(start_result), end_delay_ms_(end_delay_ms)
    {
    }
    ~SessionDouble() override
    {
        if (started_ && !ended_)
            journal_->add("destroyed while running " + name_);
        journal_->add("destroy " + name_);
    }
    int start() override
    {
        journal_->add("start " + name_);
        started_ = start_result_ == 0;
        return start_result_;
    }
    void request_stop() override
    {
        journal_->add("stop " + name_);
        std::lock_guard<std::mutex> lock(mutex_);
        stop_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(end_delay_ms_);
        stopping_ = true;
    }
    bool wait_ended(int timeout_ms) override
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!started_)
            return true;
        if (!stopping_)
            return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        const auto when = stop_at_ < deadline ? stop_at_ : deadline;
        lock.unlock();
        std::this_thread::sleep_until(when);
        if (std::chrono::steady_clock::now() < stop_at_)
            return false;
        if (!ended_)
            journal_->add("end " + name_);
        ended_ = true;
        return true;
    }

private:
    Journal* journal_;
    std::string name_;
    int start_result_;
    int end_delay_ms_;
    std::mutex mutex_;
    bool started_ = false;
    bool stopping_ = false;
    std::atomic<bool> ended_{false};
    std::chrono::steady_clock::time_point stop_at_;
};

struct Registry
{
    explicit Registry(int end_delay_ms = 0, int start_result = 0, int stop_wait_ms = 3000)
        : registry(
              [this, end_delay_ms, start_result](const std::string& chann_sn, const std::string& ipaddr, int port) {
                  const std::string name = chann_sn + "#" + std::to_string(++made);
                  last_endpoint = ipaddr + ":" + std::to_string(port);
                  return std::unique_ptr<TalkbackSession>(
                      new SessionDouble(&journal, name, start_result, end_delay_ms));
              },
              Timing(stop_wait_ms), [this] { return now.load(); })
    {
    }
    static TalkbackTiming Timing(int stop_wait_ms)
    {
        TalkbackTiming t;
        t.stop_wait_ms = stop_wait_ms;
        return t;
    }
    Journal journal;
    std::atomic<int> made{0};
    std::atomic<int64_t> now{100000};
    std::string last_endpoint;
    AVStreamAttemper registry;
};

}  // namespace

TEST(TalkbackRegistry, ASecondStartOfAChannelEndsTheFirstSessionBeforeTheNewOneStarts)
{
    Registry r;
    EXPECT_EQ(r.registry.start("c1", "10.0.0.5", 9001), 0);
    EXPECT_EQ(r.last_endpoint, "10.0.0.5:9001");
    EXPECT_EQ(r.registry.start("c1", "10.0.0.6", 9002), 0);
    EXPECT_EQ(r.registry.size(), 1u);
    EXPECT_EQ(r.journal.all(), (std::vector<std::string>{"start c1#1", "stop c1#1", "end c1#1", "destroy c1#1",
                                                         "start c1#2"}));
}

TEST(TalkbackRegistry, StopAnswersZeroOnceThenMinusOne)
{
    Registry r;
    ASSERT_EQ(r.registry.start("c1", "h", 1), 0);
    ASSERT_EQ(r.registry.start("c2", "h", 1), 0);
    EXPECT_EQ(r.registry.stop("c1"), 0);
    EXPECT_EQ(r.registry.stop("c1"), -1);
    EXPECT_EQ(r.registry.stop("C2"), -1);  // byte for byte
    EXPECT_EQ(r.registry.size(), 1u);
    const std::vector<std::string> lines = r.journal.all();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "destroy c1#1"), 1);
}

TEST(TalkbackRegistry, ASessionThatCannotStartLeavesNoEntryAndItsReasonIsPassedOn)
{
    for (int failure : {kTalkbackCannotRun, kTalkbackServerUnreachable, kTalkbackServerRefused})
    {
        Registry r(0, failure);
        EXPECT_EQ(r.registry.start("c1", "h", 1), failure);
        EXPECT_EQ(r.registry.size(), 0u) << failure;
        EXPECT_EQ(r.registry.stop("c1"), -1) << failure;
        const std::vector<std::string> lines = r.journal.all();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "destroy c1#1"), lines.end()) << failure;
    }
}

TEST(TalkbackRegistry, TheWatchdogStopsSessionsWithoutARecentHeartbeat)
{
    Registry r;
    ASSERT_EQ(r.registry.start("c1", "h", 1), 0);
    ASSERT_EQ(r.registry.start("c2", "h", 1), 0);
    ASSERT_EQ(r.registry.start("c3", "h", 1), 0);
    r.now += 3000;
    const std::vector<std::string> both = {"c1", "c2", "nobody"};
    EXPECT_EQ(r.registry.heartbeat(&both), 0);
    r.now += 999;  // c3: 3999 ms since its start
    r.registry.watchdog(r.now);
    EXPECT_EQ(r.registry.size(), 3u);
    r.now += 1;  // c3: four whole seconds
    r.registry.watchdog(r.now);
    EXPECT_EQ(r.registry.size(), 2u);
    r.now += 3000;  // c1 and c2: four seconds since their heartbeat
    r.registry.watchdog(r.now);
    EXPECT_EQ(r.registry.size(), 0u);
    const std::vector<std::string> lines = r.journal.all();
    for (const char* name : {"c1#1", "c2#2", "c3#3"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string("end ") + name), lines.end()) << name;
    EXPECT_EQ(r.registry.heartbeat(nullptr), 0);
}

TEST(TalkbackRegistry, AStopWaitsForItsSessionOutsideTheRegistryLock)
{
    Registry r(/*end_delay_ms=*/600);
    ASSERT_EQ(r.registry.start("slow", "h", 1), 0);
    ASSERT_EQ(r.registry.start("other", "h", 1), 0);
    std::future<int> stopping = std::async(std::launch::async, [&] { return r.registry.stop("slow"); });
    // While the slow session ends, the other channels' commands go on at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = std::chrono::steady_clock::now();
    const std::vector<std::string> other = {"other"};
    EXPECT_EQ(r.registry.heartbeat(&other), 0);
    EXPECT_EQ(r.registry.size(), 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    EXPECT_EQ(stopping.get(), 0);
}

TEST(TalkbackRegistry, ASessionThatOverrunsTheBoundIsJoinedLaterNeverDestroyedRunning)
{
    Registry r(/*end_delay_ms=*/500, 0, /*stop_wait_ms=*/50);
    ASSERT_EQ(r.registry.start("c1", "h", 1), 0);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(r.registry.stop("c1"), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    EXPECT_EQ(r.registry.size(), 0u);
    EXPECT_EQ(r.registry.ending(), 1u);
    r.registry.watchdog(r.now);  // still running: kept
    EXPECT_EQ(r.registry.ending(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    r.registry.watchdog(r.now);
    EXPECT_EQ(r.registry.ending(), 0u);
    const std::vector<std::string> lines = r.journal.all();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "destroyed while running c1#1"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "destroy c1#1"), lines.end());
}
