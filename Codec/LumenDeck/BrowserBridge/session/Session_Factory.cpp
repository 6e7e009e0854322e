#include "Session_Factory.h"

#include "Session_AVDownload.h"
#include "Session_AVPlayer.h"
#include "Session_AVReal.h"
#include "Session_AVRecord.h"
#include "Session_EmptyCommand.h"
#include "Session_Version.h"
#include "Session_VideoStreamHttpFLV.h"
#include "Session_VoiceTalkback.h"

Session_Factory* Session_Factory::instance()
{
    return ACE_Singleton<Session_Factory, ACE_Thread_Mutex>::instance();
}

int Session_Factory::insert(std::string name, ISession* session, int type, int replace)
{
    auto it = table_.find(name);
    if (it != table_.end() && replace == 0)
        return -1;
    table_[name] = CommandEntry{session, type};
    return 0;
}

int Session_Factory::find(std::string name, ISession** session, int* type)
{
    if (type)
        *type = 0;
    auto it = table_.find(name);
    if (it == table_.end())
        return -1;
    if (session)
        *session = it->second.session;
    if (type)
        *type = it->second.type;
    return 0;
}

int Session_Factory::init()
{
    const int C = SESSION_TYPE_COMMAND;
    const int F = SESSION_TYPE_FRAME;
    // The session objects live as long as the process.
    insert("live", new Session_VideoStreamHttpFLV, C, 0);
    insert("decoder", new Session_AVPlayer, F, 0);
    insert("set_config", new Session_AVPlayer, C, 0);
    insert("get_config", new Session_AVPlayer, C, 0);
    insert("real_play", new Session_AVRealPlay, C, 0);
    insert("real_stop", new Session_AVRealStop, C, 0);
    insert("real_frame", new Session_AVRealFrame, F, 0);
    insert("real_resize", new Session_AVRealResize, C, 0);
    insert("real_ptz_control", new Session_AVRealPTZControl, C, 0);
    insert("real_snap", new Session_AVRealSnap, C, 0);
    insert("real_metadata", new Session_AVRealMetadata, C, 0);
    insert("record_query", new Session_AVRecordQuery, C, 0);
    insert("record_play", new Session_AVRecordPlay, C, 0);
    insert("record_stop", new Session_AVRecordStop, C, 0);
    insert("record_frame", new Session_AVRecordFrame, F, 0);
    insert("record_pause", new Session_AVRecordPause, C, 0);
    insert("record_resume", new Session_AVRecordResume, C, 0);
    insert("record_playtime", new Session_AVRecordPlaytime, C, 0);
    insert("record_set_abstime", new Session_AVRecordSetAbstime, C, 0);
    insert("record_get_abstime", new Session_AVRecordGetAbstime, C, 0);
    insert("record_set_pos", new Session_AVRecordSetPos, C, 0);
    insert("record_get_pos", new Session_AVRecordGetPos, C, 0);
    insert("record_set_rate", new Session_AVRecordSetRate, C, 0);
    insert("record_snap", new Session_AVRecordSnap, C, 0);
    insert("record_metadata", new Session_AVRecordMetadata, C, 0);
    insert("download_start", new Session_AVDownloadStart, C, 0);
    insert("download_stop", new Session_AVDownloadStop, C, 0);
    insert("download_status", new Session_AVDownloadStatus, C, 0);
    insert("version", new Session_Version, C, 0);
    insert("talkback_start", new Session_VoiceTalkbackStart, C, 0);
    insert("talkback_stop", new Session_VoiceTalkbackStop, C, 0);
    insert("talkback_heartbeat", new Session_VoiceTalkbackHeartbeat, C, 0);
    return 0;
}
