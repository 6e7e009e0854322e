#include "AVPlayerProxy.h"

#include <IceUtil/UUID.h>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "AVPlayerDownload.h"
#include "AVPlayerLive.h"
#include "AVPlayerRecord.h"
#include "BridgeSettings.h"
#include "DownloadFile.h"
#include "FrameGeometry.h"
#include "IceWebApplication.h"
#include "IceVideoPlayer.h"
#include "PipelineFactory.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

// How long a record query waits for the service's Ice side to have started.
const int kIceStartWaitMs = 3000;

IAVPlayer* MakeServicePlayer(int kind, AVPlayerProxy* owner)
{
    switch (kind)
    {
    case PLAYER_KIND_LIVE: return new AVPlayerLive(ClassIdPipelineFactory(), owner);
    case PLAYER_KIND_RECORD:
        return new AVPlayerRecord(ClassIdPipelineFactory(), owner, [] {
            // The service's own communicator, once its Ice side has started (it starts first).
            return std::unique_ptr<RecordQueryClient>(
                new IceVideoPlayer([] { return IceWebApplication::instance()->wait_communicator(kIceStartWaitMs); },
                                   BridgeSettings::RecordQueryTimeoutMs()));
        });
    case PLAYER_KIND_DOWNLOAD: return new AVPlayerDownload(ClassIdPipelineFactory(), owner, download_file::Open);
    default: return nullptr;
    }
}

// The creating operations always set *error; a caller may pass none, and then `spare` takes it.
int* ClearError(int* error, int& spare)
{
    int* out = error ? error : &spare;
    *out = 0;
    return out;
}

}  // namespace

AVPlayerProxy* AVPlayerProxy::instance()
{
    // Never destroyed: player and connection threads may still call it while the process ends.
    static AVPlayerProxy* registry = [] {
        AVPlayerProxy* r = new AVPlayerProxy(MakeServicePlayer);
        r->set_session_limit(BridgeSettings::MaxSessions());
        return r;
    }();
    return registry;
}

AVPlayerProxy::AVPlayerProxy(PlayerMaker maker, Clock clock, TaskMaker tasks)
    : maker_(std::move(maker)), clock_(std::move(clock)), tasks_(std::move(tasks))
{
    if (!clock_)
        clock_ = MonotonicMs;
    if (!tasks_)
        tasks_ = [](int protocol, const std::string& text, int stream, AVPlayerProxy* owner) {
            return new AVPlayerTask(ClassIdPipelineFactory(), owner, protocol, text, stream);
        };
}

AVPlayerProxy::~AVPlayerProxy()
{
    for (auto& item : entries_)
    {
        PlayerRef player = detach(item.second);
        if (player)
            stop_player(item.second.kind, player.get(), item.first);
    }
}

uint64_t AVPlayerProxy::now() const { return clock_(); }

int AVPlayerProxy::open(void*)
{
    if (activate(THR_NEW_LWP | THR_DETACHED, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy housekeeping thread start fail\n"));
        return -1;
    }
    return 0;
}

int AVPlayerProxy::svc()
{
    for (;;)
    {
        os::Sleep(kHousekeepingMs);
        housekeeping(now());
    }
    return 0;
}

PlayerRef AVPlayerProxy::detach(PlayerEntry& entry)
{
    if (entry.task)
    {
        entry.task->stop();
        entry.task->release();
        entry.task = nullptr;
    }
    PlayerRef player = PlayerRef::Adopt(entry.player);  // the registry's reference
    entry.player = nullptr;
    entry.active = 0;
    entry.request = StreamOpenParam();
    entry.condition = RecordQueryParam();
    return player;
}

void AVPlayerProxy::stop_player(int kind, IAVPlayer* player, const std::string& sessid)
{
    switch (kind)
    {
    case PLAYER_KIND_RECORD: player->record_stop(sessid); break;
    case PLAYER_KIND_DOWNLOAD: player->download_stop(sessid); break;
    default: player->real_stop(sessid); break;
    }
}

void AVPlayerProxy::housekeeping(uint64_t now_ms)
{
    struct Stopped
    {
        std::string sessid;
        int kind;
        PlayerRef player;
    };
    std::vector<Stopped> stopped;
    {
        Guard guard(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();)
        {
            PlayerEntry& e = it->second;
            // A download is watched by its own player, which ends its session itself.
            const bool exempt = e.kind == PLAYER_KIND_DOWNLOAD && e.active && e.player;
            const uint64_t idle = now_ms >= e.last_access_ms ? now_ms - e.last_access_ms : 0;
            if (!exempt && idle > kEraseAfterMs)
            {
                PlayerRef player = detach(e);
                if (player)
                    stopped.push_back({it->first, e.kind, std::move(player)});
                ACE_DEBUG((LM_INFO, "%D AVPlayerProxy erase idle session %s\n", RedactUrlsInText(it->first).c_str()));
                it = entries_.erase(it);
                continue;
            }
            if (!exempt && idle > kStopAfterMs && (e.player || e.task))
            {
                ACE_DEBUG((LM_INFO, "%D AVPlayerProxy stop idle session %s (kind %d)\n",
                           RedactUrlsInText(it->first).c_str(), e.kind));
                PlayerRef player = detach(e);
                if (player)
                    stopped.push_back({it->first, e.kind, std::move(player)});
            }
            ++it;
        }
    }
    for (Stopped& s : stopped)
        stop_player(s.kind, s.player.get(), s.sessid);
    stopped.clear();
    trim_when_idle(now_ms);
}

void AVPlayerProxy::trim_when_idle(uint64_t now_ms)
{
    {
        Guard guard(mutex_);
        if (playing_locked() > 0)
        {
            trims_pending_ = 2;  // whatever plays now stops some day
            last_stop_ms_ = now_ms;
            return;
        }
        const uint64_t wait = trims_pending_ == 2 ? kTrimAfterMs : kSecondTrimAfterMs;
        if (trims_pending_ == 0 || now_ms < last_stop_ms_ + wait)
            return;
        --trims_pending_;
    }
    const long long before = os::ResidentBytes();
    os::ReturnFreeMemory();
    const long long after = os::ResidentBytes();
    ACE_DEBUG((LM_INFO, "%D AVPlayerProxy: no session plays, freed memory returned (resident %d -> %d KiB)\n",
               static_cast<int>(before >> 10), static_cast<int>(after >> 10)));
}

void AVPlayerProxy::set_session_limit(int limit)
{
    Guard guard(mutex_);
    session_limit_ = limit > 0 ? limit : 0;
}

int AVPlayerProxy::playing_locked() const
{
    int n = starting_;
    for (const auto& item : entries_)
        if (item.second.player || item.second.task)
            ++n;
    return n;
}

int AVPlayerProxy::playing()
{
    Guard guard(mutex_);
    return playing_locked();
}

bool AVPlayerProxy::take_slot(const char* what)
{
    Guard guard(mutex_);
    const int n = playing_locked();
    if (session_limit_ > 0 && n >= session_limit_)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy: %d sessions play, the limit ([LIMIT] max_sessions); %s refused\n", n,
                   what));
        return false;
    }
    ++starting_;
    return true;
}

void AVPlayerProxy::give_slot()
{
    Guard guard(mutex_);
    if (starting_ > 0)
        --starting_;
}

int AVPlayerProxy::get_session_kind(std::string sessid)
{
    Guard guard(mutex_);
    auto it = entries_.find(sessid);
    return it == entries_.end() ? -1 : it->second.kind;
}

bool AVPlayerProxy::start_player(int kind, const Start& start, PlayerRef* player, std::string* id, int* error)
{
    static const char* const kWhat[] = {"a session", "real_play", "record_play", "download_start"};
    if (!take_slot(kWhat[kind >= 1 && kind <= 3 ? kind : 0]))
    {
        *error = kErrorSessionLimit;
        return false;
    }
    *player = PlayerRef::Adopt(maker_ ? maker_(kind, this) : nullptr);
    if (!*player)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy: no player for kind %d\n", kind));
        give_slot();
        *error = -1;
        return false;
    }
    *id = IceUtil::generateUUID();
    if (start(player->get(), id) != 0)
    {
        // Nothing plays: the session is not stored and the player goes with this reference.
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy: player of kind %d did not start\n", kind));
        player->release();
        give_slot();
        *error = -1;
        return false;
    }
    // The slot stays taken until the caller has stored the session or given it up.
    return true;
}

void AVPlayerProxy::insert_locked(const std::string& id, int kind, PlayerRef player, const StreamOpenParam& request,
                                  const RecordQueryParam& condition)
{
    PlayerEntry entry;
    entry.kind = kind;
    entry.request = request;
    entry.condition = condition;
    entry.last_access_ms = now();
    entry.player = player.take();  // the entry keeps the reference
    entries_.emplace(id, entry);
}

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

bool AVPlayerProxy::find_live_locked(const StreamOpenParam& request, std::string* sessid)
{
    for (auto& item : entries_)
    {
        PlayerEntry& e = item.second;
        if (e.kind == PLAYER_KIND_LIVE && e.active && e.player && SameLiveStream(e.request, request))
        {
            e.last_access_ms = now();
            *sessid = item.first;
            return true;
        }
    }
    return false;
}

int AVPlayerProxy::create_session(int kind, const StreamOpenParam& request, const RecordQueryParam& condition,
                                  const Start& start, std::string* sessid, int* error)
{
    PlayerRef player;
    std::string id;
    if (!start_player(kind, start, &player, &id, error))
        return -1;
    Guard guard(mutex_);
    insert_locked(id, kind, std::move(player), request, condition);
    --starting_;  // the entry counts it now
    *sessid = id;
    return 0;
}

int AVPlayerProxy::real_play(StreamOpenParam request, std::string* sessid, int* error)
{
    int spare;
    error = ClearError(error, spare);
    if (!sessid)
        return -1;
    {
        Guard guard(mutex_);
        if (find_live_locked(request, sessid))
            return 0;
    }
    // The player starts outside the lock. Another page may have asked for the same stream
    // meanwhile: the search is made again before the insert, and the later player gives way.
    PlayerRef player;
    std::string id;
    if (!start_player(
            PLAYER_KIND_LIVE, [&request](IAVPlayer* p, std::string* new_id) { return p->real_play(request, new_id); },
            &player, &id, error))
        return -1;
    {
        Guard guard(mutex_);
        --starting_;  // the entry counts it from here, or it gives way
        if (!find_live_locked(request, sessid))
        {
            insert_locked(id, PLAYER_KIND_LIVE, std::move(player), request, RecordQueryParam());
            *sessid = id;
            return 0;
        }
    }
    player->real_stop(id);
    return 0;
}

int AVPlayerProxy::real_resize(std::string sessid, int width, int height)
{
    return resize(sessid, width, height, true);
}

int AVPlayerProxy::reader_resize(std::string sessid, int width, int height)
{
    return resize(sessid, width, height, false);
}

int AVPlayerProxy::resize(const std::string& sessid, int width, int height, bool followed)
{
    Guard guard(mutex_);
    auto it = entries_.find(sessid);
    if (it == entries_.end())
        return -1;
    // Within what the frame port serves, as its buffers follow from it; a size the frame port
    // has clamped already is kept as it is.
    it->second.width = frame_geometry::BoundWidth(width);
    it->second.height = frame_geometry::BoundHeight(height);
    if (followed)
        ++it->second.resize_count;
    return 0;
}

int AVPlayerProxy::real_frame(std::string sessid, int* seq, int* width, int* height, char* destination, int capacity,
                              int frame_type)
{
    return frame_of(sessid, seq, width, height, destination, capacity, frame_type, nullptr);
}

int AVPlayerProxy::reader_frame(std::string sessid, int* seq, int* width, int* height, char* destination,
                                int capacity, int frame_type, Reader* reader)
{
    return frame_of(sessid, seq, width, height, destination, capacity, frame_type,
                    width && height ? reader : nullptr);
}

int AVPlayerProxy::frame_of(const std::string& sessid, int* seq, int* width, int* height, char* destination,
                            int capacity, int frame_type, Reader* reader)
{
    PlayerRef player;
    int w = 0;
    int h = 0;
    {
        Guard guard(mutex_);
        auto it = entries_.find(sessid);
        if (it == entries_.end() || !it->second.active || !it->second.player)
            return kFrameNoSession;
        PlayerEntry& e = it->second;
        e.last_access_ms = now();
        w = e.width;
        h = e.height;
        if (reader)
        {
            // The reader's own size, unless the session was resized since the reader last looked.
            if (reader->resize_count < 0 || reader->resize_count == e.resize_count)
            {
                w = frame_geometry::BoundWidth(*width);
                h = frame_geometry::BoundHeight(*height);
            }
            reader->resize_count = e.resize_count;
        }
        if (width)
            *width = w;
        if (height)
            *height = h;
        if (capacity < 0 || frame_geometry::PictureBytes(w, h, frame_type) > capacity)
            return kFrameBufferTooSmall;
        player = PlayerRef::Share(e.player);
    }
    if (!seq || !destination)
        return kFrameNoSession;  // nothing to copy into: answered like a session that is gone
    return player->get_reader_frame(w, h, destination, seq, frame_type, reader ? &reader->shared : nullptr);
}

void AVPlayerProxy::wait_frame(std::string sessid, int seq, int timeout_ms)
{
    PlayerRef player = player_of(sessid);
    if (player)
        player->wait_frame(seq, timeout_ms);
    else
        os::Sleep(static_cast<unsigned>(timeout_ms));
}

int AVPlayerProxy::record_frame(std::string sessid, int* seq, int* width, int* height, char* destination,
                                int capacity, int frame_type)
{
    return real_frame(sessid, seq, width, height, destination, capacity, frame_type);
}

PlayerRef AVPlayerProxy::player_of(const std::string& sessid)
{
    Guard guard(mutex_);
    auto it = entries_.find(sessid);
    if (it == entries_.end() || !it->second.player)
        return PlayerRef();
    return PlayerRef::Share(it->second.player);
}

int AVPlayerProxy::real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg)
{
    return call_player(sessid, [&](IAVPlayer* player) { player->real_snap(sessid, file_path, jpeg); });
}

int AVPlayerProxy::real_ptz_control(std::string sessid, int command, int stop_flag, int index, int speed,
                                    std::vector<int> values)
{
    return call_player(sessid, [&](IAVPlayer* player) {
        player->real_ptz_control(sessid, command, stop_flag, index, speed, values);
    });
}

int AVPlayerProxy::stop_session(const std::string& sessid)
{
    PlayerRef player;
    int kind = 0;
    {
        Guard guard(mutex_);
        auto it = entries_.find(sessid);
        if (it == entries_.end() || !it->second.player || !it->second.active)
            return -1;
        kind = it->second.kind;
        player = detach(it->second);
    }
    stop_player(kind, player.get(), sessid);
    return 0;
}

int AVPlayerProxy::real_stop(std::string sessid) { return stop_session(sessid); }

int AVPlayerProxy::record_stop(std::string sessid) { return stop_session(sessid); }

int AVPlayerProxy::record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int* error)
{
    int spare;
    error = ClearError(error, spare);
    // A player of its own, outside the registry's lock: a record query may take long.
    PlayerRef player = PlayerRef::Adopt(maker_ ? maker_(PLAYER_KIND_RECORD, this) : nullptr);
    if (!player)
    {
        *error = -1;
        return -1;
    }
    // A query that failed or timed out is an error, not a sheet of empty slots.
    const int rc = player->record_query(request, condition, sheet, error);
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerProxy record_query(%s:%d %s) fail:%d\n",
                   RedactUrlsInText(request.ipaddr).c_str(), request.port, EscapeForLog(condition.start_time).c_str(),
                   rc));
        *error = rc;
        return -1;
    }
    return 0;
}

int AVPlayerProxy::record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error)
{
    int spare;
    error = ClearError(error, spare);
    if (!sessid)
        return -1;
    // The player starts outside the lock; only the insert takes it.
    return create_session(
        PLAYER_KIND_RECORD, request, condition,
        [&](IAVPlayer* player, std::string* id) {
            int err = 0;
            int rc = player->record_play(request, condition, id, &err);
            return rc < 0 ? rc : 0;
        },
        sessid, error);
}

int AVPlayerProxy::download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path,
                                  std::string* sessid, int* error)
{
    int spare;
    error = ClearError(error, spare);
    if (!sessid)
        return -1;
    return create_session(
        PLAYER_KIND_DOWNLOAD, request, condition,
        [&](IAVPlayer* player, std::string* id) {
            int err = 0;
            int rc = player->download_start(request, condition, file_path, id, &err);
            return rc < 0 ? rc : 0;
        },
        sessid, error);
}

int AVPlayerProxy::record_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg)
{
    return call_player(sessid, [&](IAVPlayer* player) { player->record_snap(sessid, file_path, jpeg); });
}

int AVPlayerProxy::record_pause(std::string sessid)
{
    return call_player(sessid, [&](IAVPlayer* player) { player->record_pause(sessid); });
}

int AVPlayerProxy::record_resume(std::string sessid)
{
    return call_player(sessid, [&](IAVPlayer* player) { player->record_resume(sessid); });
}

int AVPlayerProxy::record_get_length(std::string sessid, int* length)
{
    PlayerRef player = player_of(sessid);
    return player ? player->record_get_length(sessid, length) : -1;
}

int AVPlayerProxy::record_set_pos(std::string sessid, int pos)
{
    PlayerRef player = player_of(sessid);
    return player ? player->record_set_pos(sessid, pos) : -1;
}

int AVPlayerProxy::record_get_pos(std::string sessid, int* pos)
{
    PlayerRef player = player_of(sessid);
    return player ? player->record_get_pos(sessid, pos) : -1;
}

int AVPlayerProxy::record_check(std::string sessid, int)
{
    Guard guard(mutex_);
    auto it = entries_.find(sessid);
    return it != entries_.end() && it->second.player ? 0 : -1;
}

int AVPlayerProxy::record_set_abstime(std::string sessid, std::string abstime)
{
    return call_player(sessid, [&](IAVPlayer* player) { player->record_set_abstime(sessid, abstime); });
}

int AVPlayerProxy::record_get_abstime(std::string sessid, std::string* abstime)
{
    return call_player(sessid, [&](IAVPlayer* player) { player->record_get_abstime(sessid, abstime); });
}

int AVPlayerProxy::download_status(std::string sessid, int* status, int* progress)
{
    {
        // A finished download answers once more, then its entry goes.
        Guard guard(mutex_);
        auto it = entries_.find(sessid);
        if (it != entries_.end() && it->second.finished)
        {
            if (status)
                *status = it->second.status;
            if (progress)
                *progress = it->second.progress;
            entries_.erase(it);
            return 0;
        }
    }
    return call_player(sessid, [&](IAVPlayer* player) { player->download_status(sessid, status, progress); });
}

int AVPlayerProxy::download_stop(std::string sessid)
{
    PlayerRef player;
    int kind = 0;
    {
        Guard guard(mutex_);
        auto it = entries_.find(sessid);
        if (it == entries_.end() || (!it->second.player && !it->second.finished))
            return -1;
        kind = it->second.kind;
        player = detach(it->second);
        entries_.erase(it);
    }
    if (player)
        stop_player(kind, player.get(), sessid);
    return 0;
}

int AVPlayerProxy::download_finished(std::string sessid, int status, int progress)
{
    PlayerRef player;
    Guard guard(mutex_);
    auto it = entries_.find(sessid);
    if (it == entries_.end() || it->second.kind != PLAYER_KIND_DOWNLOAD || !it->second.player)
        return -1;  // stopped by the page meanwhile
    PlayerEntry& e = it->second;
    player = detach(e);  // given back after the lock, declared before it
    e.finished = true;
    e.status = status;
    e.progress = progress;
    e.last_access_ms = now();
    return 0;
}

int AVPlayerProxy::get_task_frame(int protocol, const std::string& source_text, int stream, int width, int height,
                                  char* destination, int* length)
{
    const std::string key = AVPlayerTask::Key(protocol, source_text, stream);
    TaskRef task;
    {
        Guard guard(mutex_);
        auto it = entries_.find(key);
        if (it != entries_.end() && it->second.task)
        {
            it->second.last_access_ms = now();
            task = TaskRef::Share(it->second.task);
        }
    }
    if (!task)
    {
        // Started outside the lock; a task another caller started meanwhile wins.
        if (!take_slot("a shared decode task"))
        {
            if (length)
                *length = 0;
            return -1;
        }
        TaskRef fresh = TaskRef::Adopt(tasks_ ? tasks_(protocol, source_text, stream, this) : nullptr);
        if (!fresh || fresh->start() != 0)
        {
            give_slot();
            if (length)
                *length = 0;
            return -1;
        }
        Guard guard(mutex_);
        --starting_;  // the entry counts it from here, or it gives way
        PlayerEntry& e = entries_[key];
        e.last_access_ms = now();
        if (e.task)
        {
            task = TaskRef::Share(e.task);
        }
        else
        {
            e.kind = PLAYER_KIND_LIVE;
            e.active = 1;
            e.source_text = source_text;
            e.task = fresh.get();
            e.task->add_ref();  // the entry's
            task = fresh;
            fresh = TaskRef();
        }
        if (fresh)
            fresh->stop();
    }
    return task->get_frame(width, height, destination, length);
}

int AVPlayerProxy::release_task(int protocol, const std::string& source_text, int stream)
{
    return release_task(protocol, source_text, stream, nullptr);
}

int AVPlayerProxy::release_task(int protocol, const std::string& source_text, int stream, const AVPlayerTask* task)
{
    TaskRef gone;
    Guard guard(mutex_);
    auto it = entries_.find(AVPlayerTask::Key(protocol, source_text, stream));
    if (it == entries_.end())
        return -1;
    if (task && it->second.task != task)
        return -1;  // a later task holds the key
    gone = TaskRef::Adopt(it->second.task);
    if (gone)
        gone->stop();
    entries_.erase(it);
    return 0;
}

size_t AVPlayerProxy::size()
{
    Guard guard(mutex_);
    return entries_.size();
}

bool AVPlayerProxy::entry(const std::string& sessid, PlayerEntry* out)
{
    Guard guard(mutex_);
    auto it = entries_.find(sessid);
    if (it == entries_.end())
        return false;
    if (out)
        *out = it->second;
    return true;
}
