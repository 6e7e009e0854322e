#include "LiveTestSource.h"

#include "ConfiguredSource.h"

bool LiveTestSource::Read(StreamOpenParam* request)
{
    return ReadConfiguredSource("LIVE", {PROTOCOL_DAHUA, 37777, 1, 1}, request);
}
