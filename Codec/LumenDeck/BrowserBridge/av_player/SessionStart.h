// How every kind starts a player for a new session: a place within the session limit first
// (nothing is made past it), then the player, a new session id and the player's own start,
// all outside the map's lock.
#pragma once

#include <functional>
#include <string>

#include "AVPlayerProxy.h"

struct StartedSession
{
    std::string id;
    PlayerRef player;
    SessionSlot slot;  // kept until the session is stored or given up
};

typedef std::function<IAVPlayer*()> MakePlayer;
typedef std::function<int(IAVPlayer*, std::string* sessid)> StartPlayer;

// `make` makes the kind's player (null when it cannot be played); `start(player, &id)` starts
// it under the new id (0 when it started). False, with *error set (SessionLimit's
// kErrorSessionLimit, or -1) and a log line, when nothing plays.
bool StartSessionOf(SessionLimit& limit, int kind, const MakePlayer& make, const StartPlayer& start,
                    StartedSession* started, int* error);
// A session of `kind` stored under a new id (*sessid) once its player started: 0, or -1.
// Always sets *error (0 when it started; a caller may pass none).
int CreateSessionOf(AVPlayerProxy& map, SessionLimit& limit, int kind, const StreamOpenParam& request,
                    const RecordQueryParam& condition, const MakePlayer& make, const StartPlayer& start,
                    std::string* sessid, int* error);

// The same with the kind's own maker and a start that takes the kind's player.
template <class Player, class Start>
bool StartSession(SessionLimit& limit, int kind, const std::function<Player*()>& make, Start start,
                  StartedSession* started, int* error)
{
    return StartSessionOf(
        limit, kind, [&make]() -> IAVPlayer* { return make ? make() : nullptr; },
        [&start](IAVPlayer* player, std::string* sessid) { return start(static_cast<Player*>(player), sessid); },
        started, error);
}
template <class Player, class Start>
int CreateSession(AVPlayerProxy& map, SessionLimit& limit, int kind, const StreamOpenParam& request,
                  const RecordQueryParam& condition, const std::function<Player*()>& make, Start start,
                  std::string* sessid, int* error)
{
    return CreateSessionOf(
        map, limit, kind, request, condition, [&make]() -> IAVPlayer* { return make ? make() : nullptr; },
        [&start](IAVPlayer* player, std::string* id) { return start(static_cast<Player*>(player), id); }, sessid,
        error);
}

// The creating operations always set *error; a caller may pass none, and then `spare` takes it.
inline int* ClearError(int* error, int& spare)
{
    int* out = error ? error : &spare;
    *out = 0;
    return out;
}
