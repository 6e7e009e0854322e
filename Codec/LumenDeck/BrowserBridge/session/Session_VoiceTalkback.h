// Talkback command sessions: start, keep alive and stop two-way voice with a camera channel.
// talkback_start asks the management server (cms_url) for the channel's talkback server and
// starts the registry's session with it; the replies carry only method, error and message.
#pragma once

#include <string>

#include "ISession.h"

class JsonCommandCall;

// token, cms_url and chann_sn as strings, in this order (talkback_start and talkback_stop
// require all three); false, with the call's code at -11, at the first refusal.
bool ReadTalkbackKeys(JsonCommandCall& call, const char* command, std::string* token, std::string* cms_url,
                      std::string* chann_sn);

class Session_VoiceTalkbackStart : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_VoiceTalkbackStop : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_VoiceTalkbackHeartbeat : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};
