// The live kind of session: what a live player answers, and the live view commands on the
// session map. real_play shares a session that plays the same stream; real_snap also takes a
// recorded session's picture; real_ptz_control and real_stop act on the session's player.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "IAVPlayer.h"
#include "Utils/StreamRecords.h"

class AVPlayerProxy;
class SessionLimit;

class ILivePlayer : public PicturePlayer
{
public:
    // Keeps the request and the session id and starts the player's thread; 0, or -1 when the
    // thread could not be started.
    virtual int real_play(StreamOpenParam request, std::string* sessid) = 0;
    // Keeps a PTZ request for the player's thread, which sends it with the next packet; 0.
    virtual int real_ptz_control(std::string sessid, int command, int stop_flag, int index, int speed,
                                 std::vector<int> values) = 0;
};

class LiveSessions
{
public:
    // Makes a live player (a reference the caller owns); null when none can be made.
    typedef std::function<ILivePlayer*()> Maker;

    LiveSessions(AVPlayerProxy& map, SessionLimit& limit, Maker maker);

    // The session that plays the same stream under the same credentials, else a new one
    // (*error: SessionLimit::kErrorSessionLimit past the limit, -1 when nothing started).
    int real_play(StreamOpenParam request, std::string* sessid, int* error);
    // 0 when the session has a player (it was asked), -1 when it has none.
    int real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg);
    int real_ptz_control(std::string sessid, int command, int stop_flag, int index, int speed, std::vector<int> values);
    // Stops the session's player (of any kind, by its own stop); 0, or -1 without one.
    int real_stop(std::string sessid);

private:
    AVPlayerProxy& map_;
    SessionLimit& limit_;
    Maker maker_;
};
