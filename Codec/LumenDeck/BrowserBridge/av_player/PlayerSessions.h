// The player sessions of the service, put together: the session map, what each kind of session
// answers (live, recorded, download), the frame port's side, the session limit and the
// housekeeping. The players stop their own sessions through it when their threads end.
#pragma once

#include <functional>
#include <string>

#include "AVPlayerProxy.h"
#include "DownloadSessions.h"
#include "LiveSessions.h"
#include "RecordSessions.h"
#include "SessionFrames.h"
#include "SessionHousekeeping.h"
#include "SessionLimit.h"

class PlayerSessions : public PlayerOwner
{
public:
    // Make a new player of each kind for these sessions (a reference the caller owns); null
    // when that kind cannot be played.
    struct Makers
    {
        std::function<ILivePlayer*(PlayerOwner* owner)> live;
        std::function<IRecordPlayer*(PlayerOwner* owner)> record;
        std::function<IDownloadPlayer*(PlayerOwner* owner)> download;
    };

    // The service's sessions (players made from MediaPipeline's objects, the limit of
    // [LIMIT] max_sessions); never destroyed, as player and connection threads may still use
    // them while the process ends.
    static PlayerSessions* instance();

    // Sessions of their own, for tests; `clock` defaults to the monotonic clock.
    explicit PlayerSessions(Makers makers, AVPlayerProxy::Clock clock = AVPlayerProxy::Clock());

    PlayerSessions(const PlayerSessions&) = delete;
    PlayerSessions& operator=(const PlayerSessions&) = delete;

    // PlayerOwner: a player's thread ends its own session.
    int real_stop(std::string sessid) override { return live.real_stop(sessid); }
    int record_stop(std::string sessid) override { return record.record_stop(sessid); }
    int download_stop(std::string sessid) override { return download.download_stop(sessid); }
    int download_finished(std::string sessid, int, int) override { return download.download_finished(sessid); }

    SessionLimit limit;  // before the map: the map's entries hold its slots
    AVPlayerProxy map;
    LiveSessions live;
    RecordSessions record;
    DownloadSessions download;
    SessionFrames frames;
    SessionHousekeeping housekeeping;
};
