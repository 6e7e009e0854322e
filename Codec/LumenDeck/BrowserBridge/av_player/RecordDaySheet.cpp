#include "RecordDaySheet.h"

#include <climits>
#include <cstdint>
#include <cstdio>

#include "Utils/LocalTime.h"

namespace record_times {

namespace {

// The seven fields of a time text; false when fewer can be read.
bool ReadFields(const std::string& text, local_time::WallTime* wall)
{
    char separator[64];
    return std::sscanf(text.c_str(), "%4d-%2d-%2d%63[ T]%2d:%2d:%2d", &wall->year, &wall->month, &wall->day, separator,
                       &wall->hour, &wall->minute, &wall->second) == 7;
}

bool ReadTimeText(const std::string& text, int64_t* seconds)
{
    local_time::WallTime wall;
    return ReadFields(text, &wall) && local_time::SecondsOf(wall, seconds);
}

}  // namespace

int64_t ParseTimeText(const std::string& text)
{
    int64_t seconds = -1;
    return ReadTimeText(text, &seconds) ? seconds : -1;
}

std::string FormatLocalTime(int64_t seconds)
{
    local_time::WallTime wall;
    return local_time::WallTimeOf(seconds, &wall) ? local_time::Format(wall) : std::string();
}

bool IsPlayableRange(const RecordQueryParam& condition)
{
    int64_t start = 0;
    int64_t end = 0;
    return ReadTimeText(condition.start_time, &start) && ReadTimeText(condition.end_time, &end) && end >= start;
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
    local_time::WallTime midnight;
    if (!ReadFields(condition.start_time.substr(0, 10) + " 00:00:00", &midnight))
        return -1;
    // Slots are read off the clock face, as the page labels them and the server writes its
    // texts: slot 60 is 10:00 to 10:10 also on a day of 23 or 25 hours.
    std::string out(kSheetSlots, '0');
    for (int k = 0; k < kSheetSlots; ++k)
    {
        const std::string middle =
            local_time::Format(local_time::AddToFace(midnight, kSlotSeconds * k + kSlotSeconds / 2));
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
