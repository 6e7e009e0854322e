// The download kind of session: what a download player answers, and the download commands
// on the session map. A download that has ended keeps its last status and progress until the
// page asks for them once, or the housekeeping forgets its entry a minute after the end.
#pragma once

#include <functional>
#include <string>

#include "IAVPlayer.h"
#include "Utils/StreamRecords.h"

class AVPlayerProxy;
class SessionLimit;

class IDownloadPlayer : public IAVPlayer
{
public:
    // Opens the file and starts the thread; 0, or -1 (nothing started, *error set).
    virtual int download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path,
                               std::string* sessid, int* error) = 0;
    // The status and progress so far (after the end: the last ones); 0.
    virtual int download_status(std::string sessid, int* status, int* progress) = 0;
};

class DownloadSessions
{
public:
    // Makes a download player (a reference the caller owns); null when none can be made.
    typedef std::function<IDownloadPlayer*()> Maker;

    DownloadSessions(AVPlayerProxy& map, SessionLimit& limit, Maker maker);

    int download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path, std::string* sessid,
                       int* error);
    // 0 when the session has a player (a download player is asked; one that has ended
    // answers once more, then its entry goes), -1 when it has none.
    int download_status(std::string sessid, int* status, int* progress);
    // Stops the download if it plays and forgets its entry; 0, or -1 without a player.
    int download_stop(std::string sessid);
    // The player's end of its download: the session keeps the player for its last answers.
    int download_finished(std::string sessid);

private:
    AVPlayerProxy& map_;
    SessionLimit& limit_;
    Maker maker_;
};
