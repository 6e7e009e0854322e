// Which occurrences of a repeated event get a log line, so that a stream or a failing peer
// cannot flood the log: the first ones, then one in `every`. Each call site keeps its own
// numbers, for example
//     constexpr LogThrottle kPacketLog = LogThrottle(6, 100, 1).sparser_from(1000, 10000);
//     if (kPacketLog(count)) ACE_DEBUG(...);
#pragma once

#include <cstdint>
#include <limits>

class LogThrottle
{
public:
    // Every n up to `first`, then each n for which n + `offset` is a multiple of `every`.
    constexpr LogThrottle(int64_t first, int64_t every, int64_t offset = 0)
        : first_(first), every_(every), offset_(offset), from_(std::numeric_limits<int64_t>::max()), later_(0)
    {
    }

    // Only one in `every` (n + offset a multiple of it), without a first run.
    static constexpr LogThrottle Every(int64_t every, int64_t offset = 0)
    {
        return LogThrottle(std::numeric_limits<int64_t>::min(), every, offset);
    }

    // From n = `from` on, one in `later` instead; 0 logs nothing from there on.
    constexpr LogThrottle sparser_from(int64_t from, int64_t later) const
    {
        return LogThrottle(first_, every_, offset_, from, later);
    }

    constexpr bool operator()(int64_t n) const
    {
        return n <= first_ || (n < from_ ? (n + offset_) % every_ == 0 : later_ > 0 && (n + offset_) % later_ == 0);
    }

private:
    constexpr LogThrottle(int64_t first, int64_t every, int64_t offset, int64_t from, int64_t later)
        : first_(first), every_(every), offset_(offset), from_(from), later_(later)
    {
    }

    int64_t first_;
    int64_t every_;
    int64_t offset_;
    int64_t from_;
    int64_t later_;
};
