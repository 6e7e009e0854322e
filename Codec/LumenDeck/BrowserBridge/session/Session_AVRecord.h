// Recorded video command sessions: the day sheet of a record query, playback of a recorded
// range, its control (stop, pause, resume, seek, absolute time) and snapshots. Each reads its
// keys from the posted JSON, makes one call on the player registry and replies.
#pragma once

#include "ISession.h"

class Session_AVRecordQuery : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordPlay : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordStop : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordPause : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordResume : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordSetAbstime : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordGetAbstime : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordSetPos : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

// Reads the position and the length; it never seeks.
class Session_AVRecordGetPos : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

class Session_AVRecordSnap : public ISession
{
public:
    int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier) override;
};

// Registered as a frame request; recorded frames go out through the frame port.
class Session_AVRecordFrame : public ISession {};
