// Local wall-clock times and seconds since 1970, by the zone's rules as the C library has them
// (TZ, else /etc/localtime), daylight saving included. Recorded video, downloads and the device
// sources write their times as local wall-clock texts; this is the one place that turns such a
// reading into an instant and back.
#pragma once

#include <cstdint>
#include <string>

namespace local_time {

// A reading of the local clock.
struct WallTime
{
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// The instant a local clock reading names, in seconds since 1970. Fields out of their range
// carry over as mktime's do (hour 24 is the next day's midnight). The same answer whatever
// came before (mktime's answer for the hour the clock repeats depends on its previous calls):
// a reading the clock shows twice, when daylight saving ends, is its first pass; a reading the
// clock skips, when daylight saving begins, is read with the offset in force before the jump,
// so 02:30 of a 02:00 -> 03:00 jump is 03:30 of the new time. False when the reading is beyond
// what the system's time type holds.
bool SecondsOf(const WallTime& wall, int64_t* seconds);

// The local clock reading of an instant; false when the C library cannot represent it.
bool WallTimeOf(int64_t seconds, WallTime* wall);

// The reading `seconds` later on the clock face itself (no zone involved): 23:55:00 plus 600
// is 00:05:00 of the next day, also on a day that has 23 or 25 hours.
WallTime AddToFace(const WallTime& wall, int64_t seconds);

// "YYYY-MM-DD hh:mm:ss".
std::string Format(const WallTime& wall);

}  // namespace local_time
