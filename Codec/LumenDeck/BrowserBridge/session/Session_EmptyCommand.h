// Commands that are registered for the page but carry no function: they read nothing and
// answer an empty 200.
#pragma once

#include "ISession.h"

class Session_EmptyCommand : public ISession
{
public:
    int handle_command(const std::string&, std::string&, ReplyCarrier&) override { return 0; }
};

class Session_AVRealMetadata : public Session_EmptyCommand {};
class Session_AVRecordMetadata : public Session_EmptyCommand {};
class Session_AVRecordPlaytime : public Session_EmptyCommand {};
class Session_AVRecordSetRate : public Session_EmptyCommand {};
