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

AVPlayerProxy::AVPlayerProxy(PlayerMaker maker, Clock clock) : maker_(std::move(maker)), clock_(std::move(clock)) {}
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
int AVPlayerProxy::record_get_length(std::string, int*) { return -1; }
int AVPlayerProxy::record_get_pos(std::string, int*) { return -1; }
int AVPlayerProxy::record_stop(std::string) { return -1; }
int AVPlayerProxy::download_stop(std::string) { return -1; }
