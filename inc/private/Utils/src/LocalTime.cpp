#include "../LocalTime.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace local_time {

namespace {

const int64_t kDaySeconds = 86400;

std::tm ToTm(const WallTime& wall)
{
    std::tm t{};
    t.tm_year = wall.year - 1900;
    t.tm_mon = wall.month - 1;
    t.tm_mday = wall.day;
    t.tm_hour = wall.hour;
    t.tm_min = wall.minute;
    t.tm_sec = wall.second;
    return t;
}

WallTime FromTm(const std::tm& t)
{
    WallTime wall;
    wall.year = t.tm_year + 1900;
    wall.month = t.tm_mon + 1;
    wall.day = t.tm_mday;
    wall.hour = t.tm_hour;
    wall.minute = t.tm_min;
    wall.second = t.tm_sec;
    return wall;
}

// The reading taken as if the clock ran on UTC: the clock face as a count of seconds, which
// plain arithmetic can move. False on overflow.
bool FaceSeconds(const WallTime& wall, int64_t* face)
{
    std::tm t = ToTm(wall);
    errno = 0;
    const std::time_t s = timegm(&t);
    if (s == static_cast<std::time_t>(-1) && errno == EOVERFLOW)
        return false;
    *face = static_cast<int64_t>(s);
    return true;
}

bool LocalTm(int64_t seconds, std::tm* local)
{
    const std::time_t t = static_cast<std::time_t>(seconds);
    return localtime_r(&t, local) != nullptr;
}

// What the local clock is ahead of UTC at an instant, in seconds.
bool OffsetAt(int64_t seconds, long* offset)
{
    std::tm local{};
    if (!LocalTm(seconds, &local))
        return false;
    *offset = local.tm_gmtoff;
    return true;
}

bool ShowsFace(int64_t seconds, int64_t face)
{
    long offset = 0;
    return OffsetAt(seconds, &offset) && seconds + offset == face;
}

}  // namespace

bool SecondsOf(const WallTime& wall, int64_t* seconds)
{
    int64_t face = 0;
    if (!FaceSeconds(wall, &face))
        return false;
    // A day on either side holds the offsets before and after any switch near the reading.
    long before = 0;
    long after = 0;
    if (!OffsetAt(face - kDaySeconds, &before) || !OffsetAt(face + kDaySeconds, &after))
        return false;
    const int64_t earlier = face - (before > after ? before : after);
    const int64_t later = face - (before > after ? after : before);
    if (ShowsFace(earlier, face))
        *seconds = earlier;
    else if (ShowsFace(later, face))
        *seconds = later;
    else
        *seconds = face - before;  // a reading the clock jumped over
    return true;
}

bool WallTimeOf(int64_t seconds, WallTime* wall)
{
    std::tm local{};
    if (!LocalTm(seconds, &local))
        return false;
    *wall = FromTm(local);
    return true;
}

WallTime AddToFace(const WallTime& wall, int64_t seconds)
{
    int64_t face = 0;
    if (!FaceSeconds(wall, &face))
        return wall;
    const std::time_t t = static_cast<std::time_t>(face + seconds);
    std::tm moved{};
    if (!gmtime_r(&t, &moved))
        return wall;
    return FromTm(moved);
}

std::string Format(const WallTime& wall)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", wall.year, wall.month, wall.day, wall.hour,
                  wall.minute, wall.second);
    return text;
}

}  // namespace local_time
