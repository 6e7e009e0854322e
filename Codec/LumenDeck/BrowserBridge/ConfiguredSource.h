// A stream named by a section of configure.ini, as the built-in test sources ([LIVE], [DEMO])
// keep theirs: protocol, ipaddr, port, channel, stream, user_name, user_pwd, url. No address
// or credential is built in; only the protocol, port, channel and stream have defaults.
#pragma once

#include "Utils/StreamRecords.h"

struct ConfiguredSourceDefaults
{
    int protocol;
    int port;
    int channel;
    int stream;
};

// False (and `request` untouched) when the section names neither an ipaddr nor a url.
bool ReadConfiguredSource(const char* section, const ConfiguredSourceDefaults& defaults, StreamOpenParam* request);
