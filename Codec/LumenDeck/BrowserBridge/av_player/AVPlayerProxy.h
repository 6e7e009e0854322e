// The session map, and nothing else: by session id (or, for a shared decode task, by its key)
// a reference to the session's player or task, and the entry's state that its frame
// connections share. What a session answers lives with its kind (LiveSessions,
// RecordSessions, DownloadSessions, DecodeTasks), the idle rules with SessionHousekeeping,
// the cap in SessionLimit, and PlayerSessions puts them together for the service.
//
// One lock guards the map and nothing else; no path takes it twice. Players are called
// outside it, on a reference taken under it (a task is only asked to stop under it), so a
// slow player call delays no other session and a player can never be destroyed while a call
// into it is under way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <ace/Thread_Mutex.h>

#include "IAVPlayer.h"
#include "IFrameSource.h"
#include "SessionLimit.h"
#include "SessionState.h"
#include "Utils/StreamRecords.h"

// A copy of one entry, for tests.
struct PlayerEntry
{
    int kind = PLAYER_KIND_LIVE;
    int width = 704;
    int height = 576;
    int resize_count = 0;
    int active = 1;
    uint64_t last_access_ms = 0;
    const IAVPlayer* player = nullptr;  // the session's player, null once detached (to compare only)
    const IAVPlayer* task = nullptr;    // a shared decode task's
    std::string source_text;
    StreamOpenParam request;
    RecordQueryParam condition;
};

// What the housekeeping makes of an entry.
enum SweepVerdict
{
    kKeepEntry,
    kStopEntry,   // an entry that plays is stopped and stays
    kEraseEntry,  // the entry is forgotten (its player stopped first if it still plays)
};

class AVPlayerProxy
{
public:
    typedef std::function<uint64_t()> Clock;
    // Whether a session that plays, of `kind` and opened with `request`, is the one looked for.
    typedef std::function<bool(int kind, const StreamOpenParam& request)> Match;
    // What becomes of an entry of `kind`, playing or not, idle for idle_ms.
    typedef std::function<SweepVerdict(int kind, bool plays, uint64_t idle_ms)> Judge;

    // `clock` (monotonic ms) defaults to the monotonic clock.
    explicit AVPlayerProxy(Clock clock = Clock());
    // Stops every player that still plays.
    ~AVPlayerProxy();

    AVPlayerProxy(const AVPlayerProxy&) = delete;
    AVPlayerProxy& operator=(const AVPlayerProxy&) = delete;

    uint64_t now() const { return clock_(); }
    const Clock& clock() const { return clock_; }

    // A PlayerKind; -1 for an unknown id (an entry whose player was detached still answers).
    int get_session_kind(const std::string& sessid);
    // The session's player while the session plays (a reference for the caller), else empty.
    PlayerRef player(const std::string& sessid);
    // What a frame connection takes once: the kind, the player while the session plays, and
    // the entry's shared state. False for an unknown id.
    struct Found
    {
        int kind = 0;
        PlayerRef player;
        std::shared_ptr<SessionState> state;
    };
    bool find(const std::string& sessid, Found* found);

    // The first session with a player that plays and matches: true and *sessid its id, its
    // access refreshed.
    bool find_playing(const Match& match, std::string* sessid);
    // Stores a started session under `sessid`, taking over the player's reference and the slot.
    void insert(const std::string& sessid, int kind, PlayerRef player, SessionSlot slot, const StreamOpenParam& request,
                const RecordQueryParam& condition);
    // As insert, unless find_playing(share) finds a session by now: that one is shared
    // (*shared_id its id) and nothing is stored; player and slot stay with the caller. True
    // when it was stored.
    bool insert_unless(const Match& share, std::string* shared_id, const std::string& sessid, int kind,
                       PlayerRef& player, SessionSlot& slot, const StreamOpenParam& request);

    // Stops a session that plays: its player is detached (the entry stays, playing no more,
    // until the housekeeping forgets it) and stopped outside the lock. 0, or -1 when the
    // session has no player that plays.
    int stop(const std::string& sessid);
    // Forgets an entry that holds a player, which is stopped first if it still plays. 0, or
    // -1 when the entry holds none.
    int forget(const std::string& sessid);
    // A session of `kind` whose player ended by itself: it plays no more, its access is now,
    // and the player stays with the entry for its last answers (take_ended) until the
    // housekeeping forgets it. 0, or -1 when no such session plays.
    int end(const std::string& sessid, int kind);
    // The player of a session that ended by itself, whose entry goes with this answer; empty,
    // and nothing changed, for any other id.
    PlayerRef take_ended(const std::string& sessid);

    // Shared decode tasks by their key: the task of the key's entry (its access refreshed),
    // else empty.
    PlayerRef task(const std::string& key);
    // Stores a started task under `key` (an entry whose task was stopped plays again),
    // taking over the task and the slot, unless another task holds the key by now: that one
    // is answered, and `task` and `slot` stay with the caller.
    PlayerRef insert_task(const std::string& key, const std::string& source_text, PlayerRef& task, SessionSlot& slot);
    // Erases the key's entry, its task asked to stop; with `task`, only while the entry holds
    // that task. 0, or -1.
    int erase_task(const std::string& key, const IAVPlayer* task);

    // One housekeeping pass at now_ms: `judge` says what becomes of each entry; the players
    // of the sessions it stops or forgets are stopped outside the lock.
    void sweep(uint64_t now_ms, const Judge& judge);

    // For tests: the number of entries and a copy of one (false when absent).
    size_t size();
    bool entry(const std::string& sessid, PlayerEntry* out);

private:
    struct Entry
    {
        int kind = PLAYER_KIND_LIVE;
        // The session's player while it plays, and a player that ended by itself until the
        // entry goes.
        PlayerRef player;
        PlayerRef task;    // a shared decode task's entry: its task while it plays
        SessionSlot slot;  // the place within the session limit, while the entry plays
        std::shared_ptr<SessionState> state = std::make_shared<SessionState>();
        std::string source_text;
        StreamOpenParam request;
        RecordQueryParam condition;

        bool plays() const { return state->active(); }
    };
    typedef std::map<std::string, Entry> Entries;

    Entry* find_locked(const std::string& sessid);
    Entries::iterator find_playing_locked(const Match& match);
    void insert_locked(const std::string& sessid, int kind, PlayerRef player, SessionSlot slot,
                       const StreamOpenParam& request, const RecordQueryParam& condition);
    // Ends the entry's playing: the task is asked to stop, the slot goes back, and the player's
    // reference is handed out (*played: it still played and is to be stopped).
    static PlayerRef detach_locked(Entry& entry, bool* played);

    Clock clock_;
    ACE_Thread_Mutex mutex_;  // guards entries_
    Entries entries_;
};

// Calls `call(Kind*)` with the session's player, outside the map's lock: 0 when the session has
// a player that plays (a player of another kind is not called), -1 when it has none.
template <class Kind, class Call>
int CallPlayer(AVPlayerProxy& map, const std::string& sessid, Call call)
{
    PlayerRef player = map.player(sessid);
    if (!player)
        return -1;
    if (Kind* of_kind = dynamic_cast<Kind*>(player.get()))
        call(of_kind);
    return 0;
}

// As CallPlayer, with the player's own result passed on; -1 without a player of that kind.
template <class Kind, class Call>
int AskPlayer(AVPlayerProxy& map, const std::string& sessid, Call call)
{
    PlayerRef player = map.player(sessid);
    Kind* of_kind = dynamic_cast<Kind*>(player.get());
    return of_kind ? call(of_kind) : -1;
}
