#include "RecordSessions.h"

#include <ace/Log_Msg.h>

#include "AVPlayerProxy.h"
#include "SessionStart.h"
#include "Utils/TextUtils.h"

RecordSessions::RecordSessions(AVPlayerProxy& map, SessionLimit& limit, Maker maker)
    : map_(map), limit_(limit), maker_(std::move(maker))
{
}

int RecordSessions::record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int* error)
{
    int spare;
    error = ClearError(error, spare);
    // A player of its own, outside the map's lock: a record query may take long.
    PlayerRef player = PlayerRef::Adopt(maker_ ? maker_() : nullptr);
    if (!player)
    {
        *error = -1;
        return -1;
    }
    // A query that failed or timed out is an error, not a sheet of empty slots.
    const int rc = static_cast<IRecordPlayer*>(player.get())->record_query(request, condition, sheet, error);
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy record_query(%s:%d %s) fail:%d\n",
                   RedactUrlsInText(request.ipaddr).c_str(), request.port, EscapeForLog(condition.start_time).c_str(),
                   rc));
        *error = rc;
        return -1;
    }
    return 0;
}

int RecordSessions::record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error)
{
    // The player starts outside the map's lock; only the insert takes it.
    return CreateSession(
        map_, limit_, PLAYER_KIND_RECORD, request, condition, maker_,
        [&](IRecordPlayer* player, std::string* id) {
            int err = 0;
            return player->record_play(request, condition, id, &err) < 0 ? -1 : 0;
        },
        sessid, error);
}

int RecordSessions::record_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg)
{
    return CallPlayer<IRecordPlayer>(map_, sessid,
                                     [&](IRecordPlayer* player) { player->real_snap(sessid, file_path, jpeg); });
}

int RecordSessions::record_pause(std::string sessid)
{
    return CallPlayer<IRecordPlayer>(map_, sessid, [&](IRecordPlayer* player) { player->record_pause(sessid); });
}

int RecordSessions::record_resume(std::string sessid)
{
    return CallPlayer<IRecordPlayer>(map_, sessid, [&](IRecordPlayer* player) { player->record_resume(sessid); });
}

int RecordSessions::record_set_abstime(std::string sessid, std::string abstime)
{
    return CallPlayer<IRecordPlayer>(map_, sessid,
                                     [&](IRecordPlayer* player) { player->record_set_abstime(sessid, abstime); });
}

int RecordSessions::record_get_abstime(std::string sessid, std::string* abstime)
{
    return CallPlayer<IRecordPlayer>(map_, sessid,
                                     [&](IRecordPlayer* player) { player->record_get_abstime(sessid, abstime); });
}

int RecordSessions::record_get_length(std::string sessid, int* length)
{
    return AskPlayer<IRecordPlayer>(map_, sessid,
                                    [&](IRecordPlayer* player) { return player->record_get_length(sessid, length); });
}

int RecordSessions::record_set_pos(std::string sessid, int pos)
{
    return AskPlayer<IRecordPlayer>(map_, sessid,
                                    [&](IRecordPlayer* player) { return player->record_set_pos(sessid, pos); });
}

int RecordSessions::record_get_pos(std::string sessid, int* pos)
{
    return AskPlayer<IRecordPlayer>(map_, sessid,
                                    [&](IRecordPlayer* player) { return player->record_get_pos(sessid, pos); });
}

int RecordSessions::record_check(std::string sessid, int)
{
    return map_.player(sessid) ? 0 : -1;
}

int RecordSessions::record_stop(std::string sessid)
{
    return map_.stop(sessid);
}
