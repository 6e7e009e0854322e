#include "DownloadSessions.h"

#include "AVPlayerProxy.h"
#include "SessionStart.h"

DownloadSessions::DownloadSessions(AVPlayerProxy& map, SessionLimit& limit, Maker maker)
    : map_(map), limit_(limit), maker_(std::move(maker))
{
}

int DownloadSessions::download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path,
                                     std::string* sessid, int* error)
{
    return CreateSession(
        map_, limit_, PLAYER_KIND_DOWNLOAD, request, condition, maker_,
        [&](IDownloadPlayer* player, std::string* id) {
            int err = 0;
            return player->download_start(request, condition, file_path, id, &err) < 0 ? -1 : 0;
        },
        sessid, error);
}

int DownloadSessions::download_status(std::string sessid, int* status, int* progress)
{
    // A finished download answers once more, then its entry goes.
    PlayerRef ended = map_.take_ended(sessid);
    if (IDownloadPlayer* player = dynamic_cast<IDownloadPlayer*>(ended.get()))
    {
        player->download_status(sessid, status, progress);
        return 0;
    }
    return CallPlayer<IDownloadPlayer>(map_, sessid, [&](IDownloadPlayer* player) {
        player->download_status(sessid, status, progress);
    });
}

int DownloadSessions::download_stop(std::string sessid)
{
    return map_.forget(sessid);
}

int DownloadSessions::download_finished(std::string sessid)
{
    return map_.end(sessid, PLAYER_KIND_DOWNLOAD);
}
