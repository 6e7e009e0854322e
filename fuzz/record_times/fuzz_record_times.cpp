// Fuzz target: the texts a recorded-video server sends (record start and end times) and the
// page's time texts. The input's lines are: the query's start time, its end time, then pairs
// of a record's start and end. The day sheet must be 144 characters "0"/"1" or refused, and
// the playback helpers must stay in range for any stamp.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RecordDaySheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size() && lines.size() < 64)
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    for (const std::string& line : lines)
        record_times::ParseTimeText(line);

    RecordQueryParam condition;
    condition.start_time = lines.size() > 0 ? lines[0] : "";
    condition.end_time = lines.size() > 1 ? lines[1] : "";
    std::vector<RecordFileInfo> records;
    for (size_t i = 2; i + 1 < lines.size(); i += 2)
    {
        RecordFileInfo r;
        r.start_time = lines[i];
        r.end_time = lines[i + 1];
        records.push_back(r);
    }
    record_times::IsPlayableRange(condition);
    std::string sheet;
    if (record_times::BuildDaySheet(condition, records, &sheet) == 0)
    {
        if (sheet.size() != record_times::kSheetSlots || sheet.find_first_not_of("01") != std::string::npos)
            abort();
    }
    else if (!sheet.empty())
    {
        abort();
    }

    int64_t stamp = 0;
    int64_t range = 0;
    std::memcpy(&stamp, data, size < sizeof(stamp) ? size : sizeof(stamp));
    if (size > sizeof(stamp))
        std::memcpy(&range, data + sizeof(stamp), size - sizeof(stamp) < sizeof(range) ? size - sizeof(stamp) : sizeof(range));
    if (record_times::PlaybackPositionMs(stamp, range) < 0)
        abort();
    const int64_t seconds = record_times::PlaybackSeconds(stamp, range >= 0 ? range % 4102444800LL : -1);
    if (seconds >= 0)
        record_times::FormatLocalTime(seconds);
    return 0;
}
