// AVPlayerProxy's operations over a plain map, for the command dispatch fuzz target.
#include "RegistryDouble.h"

#include <map>
#include <string>

#include "av_player/AVPlayerProxy.h"

namespace {

std::map<std::string, PlayerEntry>& Sessions()
{
    static std::map<std::string, PlayerEntry> sessions;
    return sessions;
}

int g_next_id = 0;

PlayerEntry* Find(const std::string& sessid)
{
    auto it = Sessions().find(sessid);
    return it == Sessions().end() || !it->second.active ? nullptr : &it->second;
}

}  // namespace

void ResetRegistryDouble()
{
    Sessions().clear();
    g_next_id = 0;
}

AVPlayerProxy* AVPlayerProxy::instance()
{
    static AVPlayerProxy* registry = new AVPlayerProxy(PlayerMaker());
    return registry;
}

AVPlayerProxy::AVPlayerProxy(PlayerMaker maker, Clock clock, TaskMaker tasks)
    : maker_(std::move(maker)), clock_(std::move(clock)), tasks_(std::move(tasks))
{
}
AVPlayerProxy::~AVPlayerProxy() {}
int AVPlayerProxy::open(void*) { return 0; }
int AVPlayerProxy::svc() { return 0; }
void AVPlayerProxy::housekeeping(uint64_t) {}

int AVPlayerProxy::get_session_kind(std::string sessid)
{
    auto it = Sessions().find(sessid);
    return it == Sessions().end() ? -1 : it->second.kind;
}

int AVPlayerProxy::real_play(StreamOpenParam request, std::string* sessid, int* error)
{
    *error = 0;
    for (auto& item : Sessions())
    {
        const StreamOpenParam& r = item.second.request;
        if (r.url == request.url && r.ipaddr == request.ipaddr && r.channel == request.channel &&
            r.chann_sn == request.chann_sn && r.stream == request.stream)
        {
            *sessid = item.first;
            return 0;
        }
    }
    *sessid = "session-" + std::to_string(++g_next_id);
    PlayerEntry entry;
    entry.request = request;
    Sessions()[*sessid] = entry;
    return 0;
}

int AVPlayerProxy::real_resize(std::string sessid, int width, int height)
{
    auto it = Sessions().find(sessid);
    if (it == Sessions().end())
        return -1;
    it->second.width = width;
    it->second.height = height;
    return 0;
}

int AVPlayerProxy::real_frame(std::string, int*, int*, int*, char*, int, int) { return -1; }

int AVPlayerProxy::reader_resize(std::string sessid, int width, int height)
{
    return real_resize(sessid, width, height);
}

int AVPlayerProxy::reader_frame(std::string, int*, int*, int*, char*, int, int, Reader*) { return -1; }

int AVPlayerProxy::real_snap(std::string sessid, std::string, std::vector<unsigned char>* jpeg)
{
    if (!Find(sessid))
        return -1;
    static const unsigned char kJpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0xFF, 0xD9};
    jpeg->assign(kJpeg, kJpeg + sizeof(kJpeg));
    return 0;
}

int AVPlayerProxy::real_ptz_control(std::string sessid, int, int, int, int, std::vector<int>)
{
    return Find(sessid) ? 0 : -1;
}

int AVPlayerProxy::real_stop(std::string sessid)
{
    PlayerEntry* e = Find(sessid);
    if (!e)
        return -1;
    e->active = 0;
    return 0;
}

void AVPlayerProxy::wait_frame(std::string, int, int) {}

namespace {

// A recorded or download session of the double: an entry of its kind.
int AddSession(int kind, const StreamOpenParam& request, const RecordQueryParam& condition, std::string* sessid)
{
    *sessid = "session-" + std::to_string(++g_next_id);
    PlayerEntry entry;
    entry.kind = kind;
    entry.request = request;
    entry.condition = condition;
    Sessions()[*sessid] = entry;
    return 0;
}

int Known(const std::string& sessid) { return Find(sessid) ? 0 : -1; }

}  // namespace

int AVPlayerProxy::record_query(StreamOpenParam, RecordQueryParam, std::string* sheet, int* error)
{
    *error = 0;
    sheet->assign(144, '0');
    return 0;
}

int AVPlayerProxy::record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error)
{
    *error = 0;
    return AddSession(PLAYER_KIND_RECORD, request, condition, sessid);
}

int AVPlayerProxy::record_frame(std::string, int*, int*, int*, char*, int, int) { return -1; }
int AVPlayerProxy::record_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg)
{
    return real_snap(sessid, file_path, jpeg);
}
int AVPlayerProxy::record_pause(std::string sessid) { return Known(sessid); }
int AVPlayerProxy::record_resume(std::string sessid) { return Known(sessid); }
int AVPlayerProxy::record_get_length(std::string sessid, int* length)
{
    *length = 0;
    return Known(sessid);
}
int AVPlayerProxy::record_set_pos(std::string sessid, int) { return Known(sessid); }
int AVPlayerProxy::record_get_pos(std::string sessid, int* pos)
{
    *pos = 0;
    return Known(sessid);
}
int AVPlayerProxy::record_check(std::string sessid, int) { return Known(sessid); }
int AVPlayerProxy::record_set_abstime(std::string sessid, std::string) { return Known(sessid); }
int AVPlayerProxy::record_get_abstime(std::string sessid, std::string* abstime)
{
    abstime->clear();
    return Known(sessid);
}
int AVPlayerProxy::record_stop(std::string sessid) { return real_stop(sessid); }

int AVPlayerProxy::download_start(StreamOpenParam request, RecordQueryParam condition, std::string,
                                  std::string* sessid, int* error)
{
    *error = 0;
    return AddSession(PLAYER_KIND_DOWNLOAD, request, condition, sessid);
}
int AVPlayerProxy::download_status(std::string sessid, int* status, int* progress)
{
    *status = 0;
    *progress = 0;
    return Known(sessid);
}
int AVPlayerProxy::download_stop(std::string sessid) { return real_stop(sessid); }
int AVPlayerProxy::download_finished(std::string, int, int) { return 0; }

int AVPlayerProxy::get_task_frame(int, const std::string&, int, int, int, char*, int*) { return -1; }
int AVPlayerProxy::release_task(int, const std::string&, int) { return -1; }
int AVPlayerProxy::release_task(int, const std::string&, int, const AVPlayerTask*) { return -1; }
