#include "Session_AVReal.h"

#include "SnapshotCommand.h"
#include "av_player/PlayerSessions.h"

int Session_AVRealSnap::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    return SnapshotCommand(command, body, carrier,
                           [](const std::string& sessid, const std::string& file_path, std::vector<unsigned char>* jpeg) {
                               PlayerSessions::instance()->live.real_snap(sessid, file_path, jpeg);
                           });
}
