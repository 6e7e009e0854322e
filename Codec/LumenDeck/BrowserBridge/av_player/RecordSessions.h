// The recorded-video kind of session: what a recorded player answers, and the recorded video
// commands on the session map. A record query runs on a player of its own that is never
// stored; the other commands act on the session's player, and those that pass a result on
// (length, seek, position) answer -1 for a session of another kind.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "IAVPlayer.h"
#include "Utils/StreamRecords.h"

class AVPlayerProxy;
class SessionLimit;

class IRecordPlayer : public PicturePlayer
{
public:
    // The day sheet of the day condition.start_time names, added to *sheet: the query's
    // result, negative when it failed (*sheet untouched).
    virtual int record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int* error) = 0;
    // Keeps the request, the condition and the session id and starts the thread; 0, or -1
    // when the thread could not be started.
    virtual int record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error) = 0;
    virtual int record_pause(std::string sessid) = 0;
    virtual int record_resume(std::string sessid) = 0;
    virtual int record_get_length(std::string sessid, int* length) = 0;
    virtual int record_set_pos(std::string sessid, int pos) = 0;
    virtual int record_get_pos(std::string sessid, int* pos) = 0;
    virtual int record_set_abstime(std::string sessid, std::string abstime) = 0;
    virtual int record_get_abstime(std::string sessid, std::string* abstime) = 0;
};

class RecordSessions
{
public:
    // Makes a recorded player (a reference the caller owns); null when none can be made.
    typedef std::function<IRecordPlayer*()> Maker;

    RecordSessions(AVPlayerProxy& map, SessionLimit& limit, Maker maker);

    // Answers the day sheet from a player of its own, outside the map's lock: 0, or -1 with
    // *error the query's failure (no sheet of empty slots).
    int record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int* error);
    int record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error);
    // 0 when the session has a player (a recorded one is asked), -1 when it has none.
    int record_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg);
    int record_pause(std::string sessid);
    int record_resume(std::string sessid);
    int record_set_abstime(std::string sessid, std::string abstime);
    int record_get_abstime(std::string sessid, std::string* abstime);
    // The recorded player's own result; -1 without one.
    int record_get_length(std::string sessid, int* length);
    int record_set_pos(std::string sessid, int pos);
    int record_get_pos(std::string sessid, int* pos);
    // 0 when the session has a player, whatever `value`; the player is not asked.
    int record_check(std::string sessid, int value);
    // Stops the session's player (of any kind, by its own stop); 0, or -1 without one.
    int record_stop(std::string sessid);

private:
    AVPlayerProxy& map_;
    SessionLimit& limit_;
    Maker maker_;
};
