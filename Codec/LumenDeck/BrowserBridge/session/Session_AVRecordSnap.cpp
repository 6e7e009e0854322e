#include "Session_AVRecord.h"

#include "SnapshotCommand.h"
#include "av_player/PlayerSessions.h"

int Session_AVRecordSnap::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    return SnapshotCommand(command, body, carrier,
                           [](const std::string& sessid, const std::string& file_path, std::vector<unsigned char>* jpeg) {
                               PlayerSessions::instance()->record.record_snap(sessid, file_path, jpeg);
                           });
}
