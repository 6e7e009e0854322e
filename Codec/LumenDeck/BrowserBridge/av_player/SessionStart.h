// How every kind starts a player for a new session: a place within the session limit first
// (nothing is made past it), then the player, a new session id and the player's own start,
// all outside the map's lock. The kinds store what started (AVPlayerProxy::insert).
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

// `make` makes the kind's player (null when it cannot be played); `start(player, &id)` starts
// it under the new id (0 when it started). False, with *error set (SessionLimit's
// kErrorSessionLimit, or -1) and a log line, when nothing plays.
bool StartSession(SessionLimit& limit, int kind, const std::function<IAVPlayer*()>& make,
                  const std::function<int(IAVPlayer*, std::string*)>& start, StartedSession* started, int* error);

// StartSession, then the entry stored under the new id (*sessid); 0, or -1 with *error set.
int CreateSession(AVPlayerProxy& map, SessionLimit& limit, int kind, const StreamOpenParam& request,
                  const RecordQueryParam& condition, const std::function<IAVPlayer*()>& make,
                  const std::function<int(IAVPlayer*, std::string*)>& start, std::string* sessid, int* error);

// The creating operations always set *error; a caller may pass none, and then `spare` takes it.
inline int* ClearError(int* error, int& spare)
{
    int* out = error ? error : &spare;
    *out = 0;
    return out;
}
