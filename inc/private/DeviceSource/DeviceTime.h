// Times as the device sources exchange them: "YYYY-MM-DD hh:mm:ss" texts of the requests, the
// SDKs' six-field records, and local seconds since the epoch.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "Utils/LocalTime.h"

// A local clock reading: year, month, day, hour, minute, second.
typedef local_time::WallTime DeviceTime;

// Reads "%d-%d-%d %d:%d:%d". False unless all six fields are there and name a real local time
// between 1970 and 2099 (month 1-12, a day the month has, 00:00:00 to 23:59:59).
bool ParseDeviceTime(const std::string& text, DeviceTime* out);

// Local seconds since the epoch by the zone's rules, daylight saving included (Utils/LocalTime.h).
int64_t LocalSeconds(const DeviceTime& t);

// The local time of `seconds`, and as "%04d-%02d-%02d %02d:%02d:%02d".
DeviceTime LocalTimeOf(int64_t seconds);
std::string FormatDeviceTime(const DeviceTime& t);
std::string FormatLocalSeconds(int64_t seconds);
