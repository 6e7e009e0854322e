// The stream `live` plays when the page names none: the test source of configure.ini's [LIVE]
// section. Nothing is built in: without an address (ipaddr or url) there is no test source.
#pragma once

#include "Utils/StreamRecords.h"

struct LiveTestSource
{
    // [LIVE] protocol (3, Dahua), ipaddr, port (37777), channel (1), stream (1, sub stream),
    // user_name, user_pwd and url. False when neither ipaddr nor url is set.
    static bool Read(StreamOpenParam* request);
};
