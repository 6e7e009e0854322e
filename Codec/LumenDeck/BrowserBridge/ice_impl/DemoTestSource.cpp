#include "DemoTestSource.h"

#include "ConfiguredSource.h"

DemoTestSource ReadDemoTestSource()
{
    DemoTestSource source;
    source.configured = ReadConfiguredSource("DEMO", {PROTOCOL_HIKVISION, 8000, 1, 1}, &source.request);
    return source;
}
