#include "SessionStart.h"

#include <ace/Log_Msg.h>

#include "SessionId.h"

bool StartSessionOf(SessionLimit& limit, int kind, const MakePlayer& make, const StartPlayer& start,
                    StartedSession* started, int* error)
{
    static const char* const kWhat[] = {"a session", "real_play", "record_play", "download_start"};
    SessionSlot slot = limit.take(kWhat[kind >= 1 && kind <= 3 ? kind : 0]);
    if (!slot)
    {
        *error = SessionLimit::kErrorSessionLimit;
        return false;
    }
    PlayerRef player = PlayerRef::Adopt(make ? make() : nullptr);
    if (!player)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy: no player for kind %d\n", kind));
        *error = -1;
        return false;
    }
    std::string id = NewSessionId();
    if (start(player.get(), &id) != 0)
    {
        // Nothing plays: the session is not stored and the player goes with this reference.
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy: player of kind %d did not start\n", kind));
        player.release();
        *error = -1;
        return false;
    }
    started->id = id;
    started->player = std::move(player);
    started->slot = std::move(slot);
    return true;
}

int CreateSessionOf(AVPlayerProxy& map, SessionLimit& limit, int kind, const StreamOpenParam& request,
                    const RecordQueryParam& condition, const MakePlayer& make, const StartPlayer& start,
                    std::string* sessid, int* error)
{
    int spare;
    error = ClearError(error, spare);
    if (!sessid)
        return -1;
    StartedSession started;
    if (!StartSessionOf(limit, kind, make, start, &started, error))
        return -1;
    map.insert(started.id, kind, std::move(started.player), std::move(started.slot), request, condition);
    *sessid = started.id;
    return 0;
}
