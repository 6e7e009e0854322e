#include "LiveSessions.h"

#include "AVPlayerProxy.h"
#include "SessionStart.h"

namespace {

// A live session is shared only with a request for the same stream under the same
// credentials: every member that names or authenticates the stream takes part, so a wrong
// password never joins a session that the right one opened.
bool SameLiveStream(const StreamOpenParam& a, const StreamOpenParam& b)
{
    return a.protocol == b.protocol && a.ipaddr == b.ipaddr && a.port == b.port && a.user_name == b.user_name &&
           a.user_pwd == b.user_pwd && a.channel == b.channel && a.stream == b.stream && a.chann_sn == b.chann_sn &&
           a.url == b.url;
}

}  // namespace

LiveSessions::LiveSessions(AVPlayerProxy& map, SessionLimit& limit, Maker maker)
    : map_(map), limit_(limit), maker_(std::move(maker))
{
}

int LiveSessions::real_play(StreamOpenParam request, std::string* sessid, int* error)
{
    int spare;
    error = ClearError(error, spare);
    if (!sessid)
        return -1;
    const AVPlayerProxy::Match same = [&request](int kind, const StreamOpenParam& playing) {
        return kind == PLAYER_KIND_LIVE && SameLiveStream(playing, request);
    };
    if (map_.find_playing(same, sessid))
        return 0;
    // The player starts outside the map's lock. Another page may have asked for the same
    // stream meanwhile: the search is made again with the insert, and the later player gives way.
    StartedSession started;
    if (!StartSession(
            limit_, PLAYER_KIND_LIVE, maker_,
            [&request](ILivePlayer* player, std::string* id) { return player->real_play(request, id); }, &started,
            error))
        return -1;
    if (map_.insert_unless(same, sessid, started.id, PLAYER_KIND_LIVE, started.player, started.slot, request))
    {
        *sessid = started.id;
        return 0;
    }
    started.slot.release();
    started.player->stop();
    return 0;
}

int LiveSessions::real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg)
{
    // A recorded session's player takes the snapshot as well.
    return CallPlayer<PicturePlayer>(map_, sessid,
                                     [&](PicturePlayer* player) { player->real_snap(sessid, file_path, jpeg); });
}

int LiveSessions::real_ptz_control(std::string sessid, int command, int stop_flag, int index, int speed,
                                   std::vector<int> values)
{
    return CallPlayer<ILivePlayer>(map_, sessid, [&](ILivePlayer* player) {
        player->real_ptz_control(sessid, command, stop_flag, index, speed, values);
    });
}

int LiveSessions::real_stop(std::string sessid)
{
    return map_.stop(sessid);
}
