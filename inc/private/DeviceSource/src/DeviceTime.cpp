#include "../DeviceTime.h"

#include <cstdio>

namespace {

bool IsLeap(int y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

bool ParseDeviceTime(const std::string& text, DeviceTime* out)
{
    DeviceTime t;
    char tail = 0;
    const int n = std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                              &t.second, &tail);
    if (n != 6)
        return false;
    if (t.year < 1970 || t.year > 2099 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > DaysInMonth(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 ||
        t.second < 0 || t.second > 59)
        return false;
    *out = t;
    return true;
}

int64_t LocalSeconds(const DeviceTime& t)
{
    int64_t seconds = -1;
    local_time::SecondsOf(t, &seconds);
    return seconds;
}

DeviceTime LocalTimeOf(int64_t seconds)
{
    DeviceTime t;
    local_time::WallTimeOf(seconds, &t);
    return t;
}

std::string FormatDeviceTime(const DeviceTime& t)
{
    return local_time::Format(t);
}

std::string FormatLocalSeconds(int64_t seconds)
{
    return FormatDeviceTime(LocalTimeOf(seconds));
}
