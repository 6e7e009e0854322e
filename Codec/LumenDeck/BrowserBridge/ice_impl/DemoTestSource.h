// The test source that the Demo servant decodes and pushes: configure.ini's [DEMO] section.
// No address or credential is built in; without an address or URL there is no source.
//
//   [DEMO]
//   protocol=2        ; source plug-in by protocol number (2 Hikvision, 20002 RTSP, ...)
//   ipaddr=           ; device address
//   port=8000
//   channel=1
//   stream=1          ; 1: sub stream
//   user_name=
//   user_pwd=         ; never logged
//   url=              ; for URL sources (rtsp://...)
#pragma once

#include "Utils/StreamRecords.h"

struct DemoTestSource
{
    bool configured = false;  // an address or a URL is set
    StreamOpenParam request;
};

DemoTestSource ReadDemoTestSource();
