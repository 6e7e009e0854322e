// Download command sessions: start a download of a recorded range into a file, report its
// progress and status, stop it. Each reads its keys from the posted JSON, makes one call on
// the player registry and replies.
#pragma once

#include "ISession.h"

class Session_AVDownloadStart : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVDownloadStop : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVDownloadStatus : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};
