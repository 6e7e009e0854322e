#include "AVPlayerProxy.h"

#include <utility>
#include <vector>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {
typedef ACE_Guard<ACE_Thread_Mutex> Guard;
}  // namespace

AVPlayerProxy::AVPlayerProxy(Clock clock) : clock_(std::move(clock))
{
    if (!clock_)
        clock_ = MonotonicMs;
}

AVPlayerProxy::~AVPlayerProxy()
{
    for (auto& item : entries_)
    {
        bool played = false;
        PlayerRef player = detach_locked(item.second, &played);
        if (played && player)
            player->stop();
    }
}

PlayerRef AVPlayerProxy::detach_locked(Entry& entry, bool* played)
{
    if (entry.task)
    {
        entry.task->stop();
        entry.task.release();
    }
    *played = entry.plays();
    entry.state->set_active(false);
    entry.slot.release();
    entry.request = StreamOpenParam();
    entry.condition = RecordQueryParam();
    return std::move(entry.player);
}

AVPlayerProxy::Entry* AVPlayerProxy::find_locked(const std::string& sessid)
{
    auto it = entries_.find(sessid);
    return it == entries_.end() ? nullptr : &it->second;
}

int AVPlayerProxy::get_session_kind(const std::string& sessid)
{
    Guard guard(mutex_);
    const Entry* e = find_locked(sessid);
    return e ? e->kind : -1;
}

PlayerRef AVPlayerProxy::player(const std::string& sessid)
{
    Guard guard(mutex_);
    const Entry* e = find_locked(sessid);
    return e && e->plays() ? e->player : PlayerRef();
}

bool AVPlayerProxy::find(const std::string& sessid, Found* found)
{
    Guard guard(mutex_);
    const Entry* e = find_locked(sessid);
    if (!e)
        return false;
    found->kind = e->kind;
    found->player = e->plays() ? e->player : PlayerRef();
    found->state = e->state;
    return true;
}

AVPlayerProxy::Entries::iterator AVPlayerProxy::find_playing_locked(const Match& match)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
    {
        Entry& e = it->second;
        if (e.plays() && e.player && match(e.kind, e.request))
        {
            e.state->touch(now());
            return it;
        }
    }
    return entries_.end();
}

bool AVPlayerProxy::find_playing(const Match& match, std::string* sessid)
{
    Guard guard(mutex_);
    auto it = find_playing_locked(match);
    if (it == entries_.end())
        return false;
    *sessid = it->first;
    return true;
}

void AVPlayerProxy::insert_locked(const std::string& sessid, int kind, PlayerRef player, SessionSlot slot,
                                  const StreamOpenParam& request, const RecordQueryParam& condition)
{
    Entry entry;
    entry.kind = kind;
    entry.player = std::move(player);
    entry.slot = std::move(slot);
    entry.request = request;
    entry.condition = condition;
    entry.state->touch(now());
    entries_.emplace(sessid, std::move(entry));
}

void AVPlayerProxy::insert(const std::string& sessid, int kind, PlayerRef player, SessionSlot slot,
                           const StreamOpenParam& request, const RecordQueryParam& condition)
{
    Guard guard(mutex_);
    insert_locked(sessid, kind, std::move(player), std::move(slot), request, condition);
}

bool AVPlayerProxy::insert_unless(const Match& share, std::string* shared_id, const std::string& sessid, int kind,
                                  PlayerRef& player, SessionSlot& slot, const StreamOpenParam& request)
{
    Guard guard(mutex_);
    auto it = find_playing_locked(share);
    if (it != entries_.end())
    {
        *shared_id = it->first;
        return false;
    }
    insert_locked(sessid, kind, std::move(player), std::move(slot), request, RecordQueryParam());
    return true;
}

int AVPlayerProxy::stop(const std::string& sessid)
{
    PlayerRef player;
    {
        Guard guard(mutex_);
        Entry* e = find_locked(sessid);
        if (!e || !e->player || !e->plays())
            return -1;
        bool played = false;
        player = detach_locked(*e, &played);
    }
    player->stop();
    return 0;
}

int AVPlayerProxy::forget(const std::string& sessid)
{
    PlayerRef player;
    bool played = false;
    {
        Guard guard(mutex_);
        auto it = entries_.find(sessid);
        if (it == entries_.end() || !it->second.player)
            return -1;
        player = detach_locked(it->second, &played);
        entries_.erase(it);
    }
    if (played)
        player->stop();
    return 0;
}

int AVPlayerProxy::end(const std::string& sessid, int kind)
{
    Guard guard(mutex_);
    Entry* e = find_locked(sessid);
    if (!e || e->kind != kind || !e->player || !e->plays())
        return -1;  // stopped meanwhile
    bool played = false;
    PlayerRef player = detach_locked(*e, &played);
    e->player = std::move(player);  // kept for its last answers
    e->state->touch(now());
    return 0;
}

PlayerRef AVPlayerProxy::take_ended(const std::string& sessid)
{
    Guard guard(mutex_);
    auto it = entries_.find(sessid);
    if (it == entries_.end() || it->second.plays() || !it->second.player)
        return PlayerRef();
    PlayerRef player = std::move(it->second.player);
    entries_.erase(it);
    return player;
}

PlayerRef AVPlayerProxy::task(const std::string& key)
{
    Guard guard(mutex_);
    Entry* e = find_locked(key);
    if (!e || !e->task)
        return PlayerRef();
    e->state->touch(now());
    return e->task;
}

PlayerRef AVPlayerProxy::insert_task(const std::string& key, const std::string& source_text, PlayerRef& task,
                                     SessionSlot& slot)
{
    Guard guard(mutex_);
    Entry& e = entries_[key];
    e.state->touch(now());
    if (e.task)
        return e.task;
    e.kind = PLAYER_KIND_LIVE;
    e.state->set_active(true);
    e.source_text = source_text;
    e.task = std::move(task);
    e.slot = std::move(slot);
    return e.task;
}

int AVPlayerProxy::erase_task(const std::string& key, const IAVPlayer* task)
{
    PlayerRef gone;  // given back after the lock, declared before it
    Guard guard(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end())
        return -1;
    if (task && it->second.task.get() != task)
        return -1;  // a later task holds the key
    gone = std::move(it->second.task);
    if (gone)
        gone->stop();
    entries_.erase(it);
    return 0;
}

void AVPlayerProxy::sweep(uint64_t now_ms, const Judge& judge)
{
    struct Stopped
    {
        PlayerRef player;
        bool played;
    };
    std::vector<Stopped> stopped;
    {
        Guard guard(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();)
        {
            Entry& e = it->second;
            const uint64_t last = e.state->last_access_ms();
            const uint64_t idle = now_ms >= last ? now_ms - last : 0;
            const SweepVerdict verdict = judge(e.kind, e.plays(), idle);
            if (verdict == kEraseEntry)
            {
                Stopped s;
                s.player = detach_locked(e, &s.played);
                stopped.push_back(std::move(s));
                ACE_DEBUG((LM_INFO, "%D AVPlayerProxy erase idle session %s\n", RedactUrlsInText(it->first).c_str()));
                it = entries_.erase(it);
                continue;
            }
            if (verdict == kStopEntry && e.plays())
            {
                ACE_DEBUG((LM_INFO, "%D AVPlayerProxy stop idle session %s (kind %d)\n",
                           RedactUrlsInText(it->first).c_str(), e.kind));
                Stopped s;
                s.player = detach_locked(e, &s.played);
                stopped.push_back(std::move(s));
            }
            ++it;
        }
    }
    for (Stopped& s : stopped)
        if (s.played && s.player)
            s.player->stop();
}

size_t AVPlayerProxy::size()
{
    Guard guard(mutex_);
    // Includes stopped sessions, finished downloads and shared tasks, so it can be larger than
    // playing().
    return entries_.size();
}

bool AVPlayerProxy::entry(const std::string& sessid, PlayerEntry* out)
{
    Guard guard(mutex_);
    const Entry* e = find_locked(sessid);
    if (!e)
        return false;
    if (out)
    {
        const SessionState::Size size = e->state->size();
        out->kind = e->kind;
        out->width = size.width;
        out->height = size.height;
        out->resize_count = size.resize_count;
        out->active = e->plays() ? 1 : 0;
        out->last_access_ms = e->state->last_access_ms();
        out->player = e->player.get();
        out->task = e->task.get();
        out->source_text = e->source_text;
        out->request = e->request;
        out->condition = e->condition;
    }
    return true;
}
