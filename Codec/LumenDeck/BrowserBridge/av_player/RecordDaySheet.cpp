#include "RecordDaySheet.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace record_times {

int64_t ParseTimeText(const std::string& text)
{
    int year, month, day, hour, minute, second;
    char separator[64];
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%63[ T]%2d:%2d:%2d", &year, &month, &day, separator, &hour, &minute,
                    &second) < 7)
        return -1;
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = 0;
    return static_cast<int64_t>(std::mktime(&t));
}

std::string FormatLocalTime(int64_t seconds)
{
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return std::string();
    char text[64];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

int64_t PlaybackSeconds(int64_t timestamp_ms, int64_t range_start_s)
{
    if (timestamp_ms >= kWallClockFromMs)
        return timestamp_ms / 1000;
    if (range_start_s < 0 || timestamp_ms < 0 || range_start_s > INT64_MAX / 2)
        return -1;
    return range_start_s + timestamp_ms / 1000;
}

int32_t PlaybackPositionMs(int64_t timestamp_ms, int64_t range_start_s)
{
    int64_t position = timestamp_ms;
    if (timestamp_ms >= kWallClockFromMs)
    {
        // A range start beyond every stamp (or none) gives 0, and no product can overflow.
        if (range_start_s < 0 || range_start_s > timestamp_ms / 1000)
            position = 0;
        else
            position = timestamp_ms - range_start_s * 1000;
    }
    if (position < 0)
        return 0;
    return position > INT32_MAX ? INT32_MAX : static_cast<int32_t>(position);
}

int BuildDaySheet(const RecordQueryParam& condition, const std::vector<RecordFileInfo>& records,
                  std::string* sheet)
{
    if (condition.start_time.size() < kMinTimeText || condition.end_time.size() < kMinTimeText)
        return -1;
    const int64_t day_start = ParseTimeText(condition.start_time.substr(0, 10) + " 00:00:00");
    if (day_start == -1)
        return -1;
    std::string out(kSheetSlots, '0');
    for (int k = 0; k < kSheetSlots; ++k)
    {
        const std::string middle = FormatLocalTime(day_start + kSlotSeconds * k + kSlotSeconds / 2);
        for (const RecordFileInfo& r : records)
        {
            if (r.start_time <= middle && r.end_time > middle)
            {
                out[k] = '1';
                break;
            }
        }
    }
    *sheet += out;
    return 0;
}

}  // namespace record_times
