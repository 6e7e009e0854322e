// The player sessions of the command dispatch fuzz target: the service's session map and kinds
// over player doubles, and session ids counted from 1.
#include "RegistryDouble.h"

#include <string>
#include <vector>

#include "av_player/PlayerSessions.h"
#include "av_player/SessionId.h"

namespace {

int g_next_id = 0;

int Snapshot(std::vector<unsigned char>* jpeg)
{
    static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
    jpeg->assign(kJpeg, kJpeg + sizeof(kJpeg));
    return 0;
}

// The pictures of a live or a recorded double: none yet; a snapshot of a few fixed bytes.
template <class Kind>
class PictureDouble : public Kind
{
public:
    void stop() override {}
    int get_reader_frame(int, int, char*, int*, int, LentPicture*) override { return kFrameNoPicture; }
    void wait_frame(int, int) override {}
    int real_snap(std::string, std::string, std::vector<unsigned char>* jpeg) override { return Snapshot(jpeg); }
};

class LiveDouble : public PictureDouble<ILivePlayer>
{
public:
    int real_play(StreamOpenParam, std::string*) override { return 0; }
    int real_ptz_control(std::string, int, int, int, int, std::vector<int>) override { return 0; }
};

class RecordDouble : public PictureDouble<IRecordPlayer>
{
public:
    int record_query(StreamOpenParam, RecordQueryParam, std::string* sheet, int*) override
    {
        sheet->assign(144, '0');
        return 0;
    }
    int record_play(StreamOpenParam, RecordQueryParam, std::string*, int*) override { return 0; }
    int record_pause(std::string) override { return 0; }
    int record_resume(std::string) override { return 0; }
    int record_get_length(std::string, int* length) override { return *length = 0; }
    int record_set_pos(std::string, int) override { return 0; }
    int record_get_pos(std::string, int* pos) override { return *pos = 0; }
    int record_set_abstime(std::string, std::string) override { return 0; }
    int record_get_abstime(std::string, std::string* abstime) override
    {
        abstime->clear();
        return 0;
    }
};

class DownloadDouble : public IDownloadPlayer
{
public:
    void stop() override {}
    int download_start(StreamOpenParam, RecordQueryParam, std::string, std::string*, int*) override { return 0; }
    int download_status(std::string, int* status, int* progress) override
    {
        *status = 0;
        *progress = 0;
        return 0;
    }
};

PlayerSessions* MakeSessions()
{
    PlayerSessions::Makers makers;
    makers.live = [](PlayerOwner*) { return new LiveDouble; };
    makers.record = [](PlayerOwner*) { return new RecordDouble; };
    makers.download = [](PlayerOwner*) { return new DownloadDouble; };
    return new PlayerSessions(makers);
}

PlayerSessions* g_sessions = nullptr;

}  // namespace

std::string NewSessionId()
{
    return "session-" + std::to_string(++g_next_id);
}

PlayerSessions* PlayerSessions::instance()
{
    if (!g_sessions)
        g_sessions = MakeSessions();
    return g_sessions;
}

void ResetRegistryDouble()
{
    delete g_sessions;
    g_sessions = MakeSessions();
    g_next_id = 0;
}
