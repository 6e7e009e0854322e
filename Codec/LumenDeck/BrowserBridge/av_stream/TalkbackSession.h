// What the talkback registry needs of one voice session (VoiceTalkback_Task in the service,
// doubles in the tests).
#pragma once

#include <functional>
#include <memory>
#include <string>

class TalkbackSession
{
public:
    // A session is destroyed only once it has ended (wait_ended answered true) or never
    // started.
    virtual ~TalkbackSession() {}

    // Opens the session (audio devices, the session's thread); 0, or -1 when it cannot run,
    // in which case nothing of it keeps running.
    virtual int start() = 0;
    // Asks the session to end; returns at once.
    virtual void request_stop() = 0;
    // Waits at most `timeout_ms` for the session's thread to end; true once it has ended and
    // been joined.
    virtual bool wait_ended(int timeout_ms) = 0;
};

// Makes the session of a channel with its talkback server.
typedef std::function<std::unique_ptr<TalkbackSession>(const std::string& chann_sn, const std::string& ipaddr,
                                                       int port)>
    TalkbackSessionMaker;
