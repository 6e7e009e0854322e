// The local port allocator: where it starts, how candidates step and wrap, taken ports.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "ChildProcess.h"
#include "StreamPort.h"
#include "StreamProcessStart.h"

namespace {

// Holds 127.0.0.1:port as a listener (false when someone else already holds it).
class PortHolder
{
public:
    // listen() is tried only after bind() succeeds, and a failure of either leaves held_ false.
    // The descriptor stays open until destruction, which is what keeps the port taken.
    explicit PortHolder(int port)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        held_ = bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd_, 1) == 0;
    }
    ~PortHolder() { close(fd_); }
    bool held() const { return held_; }

private:
    int fd_;
    bool held_;
};

}  // namespace

// The start is 30000 plus 2 for each full ten seconds since midnight. 13:46:40 is 49600 seconds,
// so 4960 steps give 39920; 9 seconds still give 30000, and the last second of the day gives
// 47278.
TEST(StreamPort, StartsFromTheTimeOfDay)
{
    struct Case
    {
        int h, m, s, start;
    } cases[] = {{0, 0, 0, 30000}, {13, 46, 40, 39920}, {0, 0, 9, 30000}, {0, 0, 10, 30002}, {23, 59, 59, 47278}};
    for (const Case& c : cases)
        EXPECT_EQ(c.start, StreamPort::StartForTimeOfDay(c.h, c.m, c.s)) << c.h << ":" << c.m << ":" << c.s;
}

TEST(StreamPort, CandidatesStepByFourAndWrap)
{
    // The constructor takes the port before the first candidate. The wrap depends on the value
    // stepped from: 47998 still gives 48002, while 48000 goes back to 30004.
    struct Case
    {
        int next_port, first_candidate;
    } cases[] = {{30000, 30004}, {39920, 39924}, {47998, 48002}, {48000, 30004}, {47996, 48000}};
    for (const Case& c : cases)
    {
        StreamPort ports(c.next_port);
        int got = ports.allocate();
        // A candidate someone else holds right now is skipped by exactly four.
        if (got != c.first_candidate)
            EXPECT_FALSE(StreamPort::ProbeFree(c.first_candidate)) << c.next_port;
        else
            EXPECT_EQ(c.first_candidate, got) << c.next_port;
        // next_port() is the port just handed out, so the following search begins four above it.
        EXPECT_EQ(got, ports.next_port());
    }
}

// The expected ports are exact because skip() moves the position by count, whatever ports are in
// use on the machine.
TEST(StreamPort, SkipPassesOverCandidatesWithTheWrap)
{
    StreamPort ports(47990);
    ports.skip(3);  // 47994, 47998, 48002
    EXPECT_EQ(48002, ports.next_port());
    ports.skip(1);  // past 48000: 30002 + 2
    EXPECT_EQ(30004, ports.next_port());
}

TEST(StreamPort, ParentsThatRacedSkipByTheirOwnAmount)
{
    // 1 to 16 candidates, another amount for each attempt of one parent, and parents with
    // neighbouring pids skip differently.
    for (int pid : {1, 4242, 32767, 4194303})
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            const int skip = StreamPort::RaceSkip(pid, attempt);
            EXPECT_GE(skip, 1);
            EXPECT_LE(skip, StreamPort::kRaceSkipSpread);
            // Attempt 0 has no predecessor to compare with. Only adjacent attempts are compared,
            // so a skip may come back later.
            if (attempt > 0)
                EXPECT_NE(skip, StreamPort::RaceSkip(pid, attempt - 1)) << pid;
            EXPECT_NE(skip, StreamPort::RaceSkip(pid + 1, attempt)) << pid;
        }
}

TEST(StreamPort, SkipsATakenCandidate)
{
    // A first allocator finds a port that is free right now, and a second one with the same start
    // must then step over it. 41000 is far enough below 48000 that no wrap disturbs the comparison
    // got > first.
    StreamPort probe(41000);
    int first = probe.allocate();
    ASSERT_GT(first, 0);
    PortHolder holder(first);
    // If another process took the port in between, the rest would prove nothing, so the test stops
    // here.
    ASSERT_TRUE(holder.held());
    StreamPort ports(41000);
    int got = ports.allocate();
    EXPECT_NE(first, got);
    EXPECT_EQ(0, (got - first) % 4);
    EXPECT_GT(got, first);
}

TEST(StreamPort, TenTakenCandidatesGiveZero)
{
    // A candidate someone else holds may be let go while the test runs (other tests start
    // children on free ports): take a stretch whose candidates all stay ours.
    int start = 43000;
    std::vector<std::unique_ptr<PortHolder>> holders;
    for (; start < 48000; start += 400)
    {
        holders.clear();
        bool all_held = true;
        for (int i = 1; i <= StreamPort::kMaxTries && all_held; ++i)
        {
            holders.emplace_back(new PortHolder(start + 4 * i));
            all_held = holders.back()->held();
        }
        if (all_held)
            break;
    }
    ASSERT_LT(start, 48000) << "no stretch of free candidates";
    StreamPort ports(start);
    EXPECT_EQ(0, ports.allocate());
    // The next round goes on behind them.
    EXPECT_GT(ports.allocate(2), start + 4 * StreamPort::kMaxTries);
}

// Every candidate of every round is taken, so the failure must come from the ports and not from
// the program path. The pid stays -1 and the reaper has nothing new to collect.
TEST(StreamPort, NoFreePortInAnyRoundStartsNothing)
{
    const int start = 35000;
    std::vector<std::unique_ptr<PortHolder>> holders;
    for (int i = 1; i <= StreamPort::kMaxTries * StreamPort::kRounds; ++i)
        holders.emplace_back(new PortHolder(start + 4 * i));
    StreamPort again(start);
    // The reaper is shared by the whole process, so the count is compared with its earlier value
    // and not with zero.
    const size_t before = ChildReaper::instance()->pending();
    StreamProcess child;
    EXPECT_EQ(-1, StartStreamProcess("/bin/true", again, &child));
    EXPECT_EQ(-1, child.pid);
    EXPECT_EQ(before, ChildReaper::instance()->pending());
}
