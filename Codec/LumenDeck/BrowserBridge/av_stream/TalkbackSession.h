// What the talkback registry needs of one voice session (VoiceTalkback_Task in the service,
// doubles in the tests).
#pragma once

#include <functional>
#include <memory>
#include <string>

// What start() answers.
enum TalkbackStart
{
    kTalkbackStarted = 0,
    kTalkbackCannotRun = -1,       // not here: no audio device, no Ice side, a refused endpoint
    kTalkbackServerUnreachable = -2,  // talkbackPlay could not be sent or was not answered
    kTalkbackServerRefused = -3,   // talkbackPlay answered a negative result
};

class TalkbackSession
{
public:
    // A session is destroyed only once it has ended (wait_ended answered true) or never
    // started.
    virtual ~TalkbackSession() {}

    // Opens the session (audio devices, the talkback with its server, the session's thread)
    // and answers once the server has answered: kTalkbackStarted, or one of the failures of
    // TalkbackStart, in which case nothing of it keeps running.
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
