// Recorded-video times in time zones with and without daylight saving: the instants of the
// page's local time texts, the day sheet's slots, playback positions, range lengths and the
// absolute time, each zone on a winter and a summer day and on the days its clock jumps. The
// expected instants come from Python's zoneinfo, not from the C library this code uses:
//   python3 -c 'import datetime, zoneinfo; print(int(datetime.datetime(2026, 7, 1, 10,
//               tzinfo=zoneinfo.ZoneInfo("Europe/Berlin")).timestamp()))'
// (fold 0: a reading the clock shows twice is its first pass; one it skips takes the offset
// before the jump).
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "av_player/RecordDaySheet.h"

namespace {

// Sets TZ for the scope of a test and puts the earlier value back.
class ZoneScope
{
public:
    explicit ZoneScope(const char* zone)
    {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

RecordFileInfo Recording(const std::string& start, const std::string& end)
{
    RecordFileInfo r;
    r.start_time = start;
    r.end_time = end;
    return r;
}

std::vector<int> SlotsOf(const std::string& day, const std::vector<RecordFileInfo>& records)
{
    RecordQueryParam condition;
    condition.start_time = day + " 00:00:00";
    condition.end_time = day + " 23:59:59";
    std::string sheet;
    std::vector<int> ones;
    if (record_times::BuildDaySheet(condition, records, &sheet) != 0 || sheet.size() != 144)
        return {-1};
    for (int k = 0; k < 144; ++k)
        if (sheet[k] == '1')
            ones.push_back(k);
    return ones;
}

struct ZoneDay
{
    const char* zone;
    const char* day;
    int64_t ten_oclock;     // the instant of day 10:00:00
    int64_t early_hours;    // seconds from day 01:30:00 to day 03:30:00
    int64_t half_past_two;  // the instant of day 02:30:00
};

// Winter, summer, the day the clock jumps forward and the day it goes back (for the zones
// without daylight saving, plain days at the same dates).
const ZoneDay kZoneDays[] = {
    {"UTC", "2026-01-15", 1768471200, 7200, 1768444200},
    {"UTC", "2026-07-01", 1782900000, 7200, 1782873000},
    {"UTC", "2026-03-29", 1774778400, 7200, 1774751400},
    {"UTC", "2026-10-25", 1792922400, 7200, 1792895400},
    {"Europe/Berlin", "2026-01-15", 1768467600, 7200, 1768440600},
    {"Europe/Berlin", "2026-07-01", 1782892800, 7200, 1782865800},
    {"Europe/Berlin", "2026-03-29", 1774771200, 3600, 1774747800},   // 02:00 -> 03:00
    {"Europe/Berlin", "2026-10-25", 1792918800, 10800, 1792888200},  // 03:00 -> 02:00
    {"America/New_York", "2026-01-15", 1768489200, 7200, 1768462200},
    {"America/New_York", "2026-07-01", 1782914400, 7200, 1782887400},
    {"America/New_York", "2026-03-08", 1772978400, 3600, 1772955000},   // 02:00 -> 03:00
    {"America/New_York", "2026-11-01", 1793545200, 10800, 1793518200},  // 02:00 -> 01:00
    {"Asia/Shanghai", "2026-01-15", 1768442400, 7200, 1768415400},
    {"Asia/Shanghai", "2026-07-01", 1782871200, 7200, 1782844200},
    {"Asia/Shanghai", "2026-03-29", 1774749600, 7200, 1774722600},
    {"Asia/Shanghai", "2026-10-25", 1792893600, 7200, 1792866600},
};

}  // namespace

TEST(RecordTimes, LocalTimesFollowTheZoneOnEveryKindOfDay)
{
    for (const ZoneDay& c : kZoneDays)
    {
        ZoneScope zone(c.zone);
        const std::string day = c.day;
        SCOPED_TRACE(std::string(c.zone) + " " + day);
        const int64_t start = record_times::ParseTimeText(day + " 10:00:00");
        EXPECT_EQ(start, c.ten_oclock);
        EXPECT_EQ(record_times::ParseTimeText(day + " 02:30:00"), c.half_past_two);
        // A download's length and the range it covers.
        EXPECT_EQ(record_times::ParseTimeText(day + " 03:30:00") - record_times::ParseTimeText(day + " 01:30:00"),
                  c.early_hours);
        // A server's wall-clock stamp five seconds into the range is position 5000 ms, and the
        // absolute time shows the clock of the zone.
        EXPECT_EQ(record_times::PlaybackPositionMs((c.ten_oclock + 5) * 1000, start), 5000);
        EXPECT_EQ(record_times::FormatLocalTime(c.ten_oclock + 5), day + " 10:00:05");
        // The day sheet: a recording from 10:00 to 10:30 marks 10:00, 10:10 and 10:20.
        EXPECT_EQ(SlotsOf(day, {Recording(day + " 10:00:00", day + " 10:30:00")}), (std::vector<int>{60, 61, 62}));
        EXPECT_EQ(SlotsOf(day, {Recording(day + " 23:30:00", day + " 23:59:59")}), (std::vector<int>{141, 142, 143}));
    }
}

TEST(RecordTimes, TheSkippedAndTheRepeatedHourAreReadOneWay)
{
    {
        ZoneScope zone("Europe/Berlin");
        // The clock goes back at 03:00 CEST: 02:30 comes twice, and is its first pass (CEST),
        // whatever conversion ran before it.
        const int64_t first_pass = 1792888200;
        record_times::ParseTimeText("2026-01-15 12:00:00");
        EXPECT_EQ(record_times::ParseTimeText("2026-10-25 02:30:00"), first_pass);
        record_times::ParseTimeText("2026-07-01 12:00:00");
        EXPECT_EQ(record_times::ParseTimeText("2026-10-25 02:30:00"), first_pass);
        EXPECT_EQ(record_times::FormatLocalTime(first_pass + 3600), "2026-10-25 02:30:00") << "the second pass";
        // The clock jumps from 02:00 to 03:00 CEST: 02:30 is read as CET, which is 03:30 CEST.
        EXPECT_EQ(record_times::FormatLocalTime(record_times::ParseTimeText("2026-03-29 02:30:00")),
                  "2026-03-29 03:30:00");
        // A range within the repeated hour written backwards cannot be played.
        RecordQueryParam backwards;
        backwards.start_time = "2026-10-25 02:50:00";
        backwards.end_time = "2026-10-25 02:10:00";
        EXPECT_FALSE(record_times::IsPlayableRange(backwards));
    }
    ZoneScope zone("America/New_York");
    // The sheet reads the clock face: a recording through the jump (01:50 to 03:10, twenty
    // minutes) covers the slots of the hour the clock left out, and one in the repeated hour
    // marks its slots once.
    EXPECT_EQ(SlotsOf("2026-03-08", {Recording("2026-03-08 01:50:00", "2026-03-08 03:10:00")}),
              (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(SlotsOf("2026-11-01", {Recording("2026-11-01 01:10:00", "2026-11-01 01:40:00")}),
              (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(record_times::ParseTimeText("2026-11-01 01:30:00"), 1793511000) << "EDT, the first pass";
}

TEST(RecordTimes, OnlyARangeThatCanBePlayedIsPlayable)
{
    struct Case
    {
        const char* start;
        const char* end;
        bool playable;
    } cases[] = {
        {"2024-05-01 10:00:00", "2024-05-01 10:00:20", true},
        {"2024-05-01 10:00:00", "2024-05-01 10:00:00", true},   // one instant, as the device sources take it
        {"2024-05-01 10:00:00", "2024-05-01 09:00:00", false},  // the end before the start
        {"2024-05-01 10:00:00", "2024-05-01 09:59:59", false},
        {"2024-05-01 10:00:00", "2024-05-01 xx:00:00", false},  // an end that cannot be read
        {"2024-05-01 10:00:00", "2024-05-01", false},
        {"2024-05-01 10:00:00", "", false},
        {"yesterday morning", "2024-05-01 10:00:00", false},
        {"2024-05-01T10:00:00", "2024-05-02 00:00:00", true},
    };
    for (const Case& c : cases)
    {
        RecordQueryParam condition;
        condition.start_time = c.start;
        condition.end_time = c.end;
        EXPECT_EQ(record_times::IsPlayableRange(condition), c.playable) << c.start << " -> " << c.end;
    }
}
