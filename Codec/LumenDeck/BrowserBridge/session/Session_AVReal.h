// Live view command sessions: open, resize, steer, photograph and close live video. Each
// reads its keys from the posted JSON, makes one call on the player registry and replies.
#pragma once

#include "ISession.h"

class Session_AVRealPlay : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRealStop : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRealResize : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRealPTZControl : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRealSnap : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

// Registered as a frame request; live frames go out through the frame port.
class Session_AVRealFrame : public ISession {};
