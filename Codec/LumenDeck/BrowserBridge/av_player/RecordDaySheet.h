// Times of recorded video as the page and the recorded-video server write them
// ("YYYY-MM-DD hh:mm:ss", local time), and the day sheet of a record query: 144 characters
// "0" or "1", one per ten minutes of the day, "1" where a recording covers the middle of the
// slot. The record texts come from the server and are compared as text, as it sends them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Utils/StreamRecords.h"

namespace record_times {

enum
{
    kSheetSlots = 144,
    kSlotSeconds = 600,
    kMinTimeText = 11,  // a date and at least one more character
};

// "%04d-%02d-%02d" then one or more blanks or "T", then "%02d:%02d:%02d": the instant that
// local time names (daylight saving as the zone has it, Utils/LocalTime.h) in seconds since
// 1970; -1 when fewer than the seven fields can be read.
int64_t ParseTimeText(const std::string& text);

// Seconds since 1970 as local time, "YYYY-MM-DD hh:mm:ss".
std::string FormatLocalTime(int64_t seconds);

// A range that can be played: both times can be read and the end is not before the start.
bool IsPlayableRange(const RecordQueryParam& condition);

// Packet timestamps are milliseconds. A recorded-video server stamps its packets with the
// wall-clock time they were recorded at (milliseconds since 1970); a source that plays a
// file from its start stamps them from 0. Timestamps from 2000-01-01 on count as wall-clock.
const int64_t kWallClockFromMs = 946684800000LL;

// The time of day a packet shows, in seconds since 1970: its own for a wall-clock stamp,
// else the range start plus the stamp; -1 when neither can be told.
int64_t PlaybackSeconds(int64_t timestamp_ms, int64_t range_start_s);

// The playback position in milliseconds from the range start (0 to INT32_MAX): the stamp
// minus the range start for a wall-clock stamp (0 without a range start), else the stamp.
int32_t PlaybackPositionMs(int64_t timestamp_ms, int64_t range_start_s);

// The sheet of the day that `start_time` names, from the found records: slot k stands for the
// clock reading k x 10 minutes after midnight, so on the days daylight saving begins or ends
// the slots keep the times the clock shows (the skipped hour is marked by a recording that
// spans it, the repeated one by either pass). -1 (and *sheet untouched) when start_time or
// end_time is shorter than kMinTimeText characters or the day cannot be read; otherwise 0 and
// *sheet = the 144 characters.
int BuildDaySheet(const RecordQueryParam& condition, const std::vector<RecordFileInfo>& records,
                  std::string* sheet);

}  // namespace record_times
