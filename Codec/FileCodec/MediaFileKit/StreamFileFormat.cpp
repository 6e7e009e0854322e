#include "StreamFileFormat.h"

namespace zqfile {

size_t FindPlausibleRecord(const uint8_t* data, size_t n, size_t from)
{
    if (!data || n < static_cast<size_t>(kRecordSize))
        return n;
    const size_t last = n - static_cast<size_t>(kRecordSize);
    for (size_t i = from; i <= last; ++i)
    {
        // memchr would be no faster here: most windows hold a record within a few bytes.
        if (data[i] != static_cast<uint8_t>(kRecordTag[0]))
            continue;
        if (IsPlausible(RecordAt(data, i)))
            return i;
    }
    return n;
}

}  // namespace zqfile
