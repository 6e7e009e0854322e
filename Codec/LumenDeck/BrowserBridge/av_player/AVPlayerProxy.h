// The player registry: the one owner of every player session of the service. Commands and
// the frame port name a session by its id; the registry creates the players, forwards each
// call to the session's player and runs a housekeeping thread that stops sessions nobody
// asks for (idle more than 5 s) and forgets them (idle more than 60 s).
//
// One lock guards the map and nothing else; no path takes it twice. Calls into a player are
// made outside it, on a reference taken under it, so a slow player call delays no other
// session and a player can never be destroyed while a call into it is under way.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <ace/Thread_Mutex.h>
#include <ace/Task.h>

#include "AVPlayerTask.h"
#include "IAVPlayer.h"
#include "IFrameSource.h"
#include "Utils/StreamRecords.h"

// One session of the registry.
struct PlayerEntry
{
    int kind = PLAYER_KIND_LIVE;
    int width = 704;
    int height = 576;
    int resize_count = 0;  // real_resize calls so far: frame connections follow a new one
    int active = 1;
    uint64_t last_access_ms = 0;  // monotonic: creation or the last frame request
    IAVPlayer* player = nullptr;  // the registry's reference, null once detached
    AVPlayerTask* task = nullptr;  // a shared decode task's entry: the registry's reference
    // A download that has ended keeps its last status and progress until the page asks for
    // them or the entry is forgotten; last_access_ms is then the time it ended.
    bool finished = false;
    int status = 0;
    int progress = 0;
    std::string source_text;
    StreamOpenParam request;
    RecordQueryParam condition;
};

class AVPlayerProxy : public ACE_Task_Base, public IFrameSource, public PlayerOwner, public TaskOwner
{
public:
    // Makes a new player of a kind for this registry (a reference the caller owns); null
    // when that kind cannot be played.
    typedef std::function<IAVPlayer*(int kind, AVPlayerProxy* owner)> PlayerMaker;
    typedef std::function<uint64_t()> Clock;
    // Makes a shared decode task (a reference the caller owns), not yet started.
    typedef std::function<AVPlayerTask*(int protocol, const std::string& source_text, int stream, AVPlayerProxy* owner)>
        TaskMaker;

    enum
    {
        kStopAfterMs = 5000,    // idle more than this: the session is stopped
        kEraseAfterMs = 60000,  // idle more than this: the entry is forgotten
        kHousekeepingMs = 1000,
        // Once nothing plays for this long after a stop, the freed memory goes back to the
        // system (the players' threads have ended by then), and once more after the second
        // (Ice's idle dispatch threads have ended by then).
        kTrimAfterMs = 5000,
        kSecondTrimAfterMs = 65000,
    };
    // *error of a creating operation refused because as many sessions play as allowed.
    enum { kErrorSessionLimit = -40 };

    // The service's registry (players made from MediaPipeline's objects).
    static AVPlayerProxy* instance();

    // A registry of its own, for tests; `clock` defaults to the monotonic clock, `tasks` to
    // tasks of MediaPipeline's objects.
    explicit AVPlayerProxy(PlayerMaker maker, Clock clock = Clock(), TaskMaker tasks = TaskMaker());
    ~AVPlayerProxy() override;

    // Task hooks: open starts the housekeeping thread (detached); svc is its loop.
    int open(void* = nullptr) override;
    int close(u_long = 0) override { return 0; }
    int svc() override;

    // One housekeeping pass at `now_ms` (the thread makes one a second).
    void housekeeping(uint64_t now_ms);

    // Session operations (see the frame port and the commands for their callers).
    int get_session_kind(std::string sessid) override;
    int real_play(StreamOpenParam request, std::string* sessid, int* error);
    int real_resize(std::string sessid, int width, int height) override;
    int real_frame(std::string sessid, int* seq, int* width, int* height, char* destination, int capacity,
                   int frame_type) override;
    // Frame connections: the size a connection asks for at its start (the session's size, as
    // real_resize sets it, but not one the other connections follow), and its pictures at its
    // own size, scaled from the session's pictures for each connection, until real_resize
    // changes the session's size. A picture wanted as it is comes by reference.
    int reader_resize(std::string sessid, int width, int height) override;
    int reader_frame(std::string sessid, int* seq, int* width, int* height, char* destination, int capacity,
                     int frame_type, Reader* reader) override;
    int real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg);
    int real_ptz_control(std::string sessid, int command, int stop_flag, int index, int speed,
                         std::vector<int> values);
    int real_stop(std::string sessid) override;
    void wait_frame(std::string sessid, int seq, int timeout_ms) override;

    int record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int* error);
    int record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error);
    int record_frame(std::string sessid, int* seq, int* width, int* height, char* destination, int capacity,
                     int frame_type);
    int record_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg);
    int record_pause(std::string sessid);
    int record_resume(std::string sessid);
    int record_get_length(std::string sessid, int* length) override;
    int record_set_pos(std::string sessid, int pos);
    int record_get_pos(std::string sessid, int* pos) override;
    int record_check(std::string sessid, int value);
    int record_set_abstime(std::string sessid, std::string abstime);
    int record_get_abstime(std::string sessid, std::string* abstime);
    int record_stop(std::string sessid) override;

    int download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path,
                       std::string* sessid, int* error);
    int download_status(std::string sessid, int* status, int* progress);
    int download_stop(std::string sessid) override;
    int download_finished(std::string sessid, int status, int progress) override;

    // Shared decode tasks: copies the latest picture of the task for (protocol, source text,
    // stream) at width x height I420 into destination, starting the task on first use (and
    // again when the housekeeping has stopped the key's last one); *length = the bytes. 0,
    // or -1 when no task could be started.
    int get_task_frame(int protocol, const std::string& source_text, int stream, int width, int height,
                       char* destination, int* length);
    // Erases the entry of the key; 0, or -1 when there is none.
    int release_task(int protocol, const std::string& source_text, int stream);
    // TaskOwner: a task that ends leaves its entry, unless another task holds it by now.
    int release_task(int protocol, const std::string& source_text, int stream, const AVPlayerTask* task) override;

    // Sessions that may play at once (players and shared decode tasks, counting those being
    // started); 0: no limit. One more is refused with kErrorSessionLimit and a log line.
    void set_session_limit(int limit);
    // Sessions that play now (with a player or task), and those being started.
    int playing();
    // A place for one more session within the limit, held by a session being started until
    // it is stored or given up, and by a `live` stream (which has no entry) while it runs.
    // False (logged) at the limit.
    bool take_slot(const char* what);
    void give_slot();

    // For tests: the number of entries and a copy of one (false when absent).
    size_t size();
    bool entry(const std::string& sessid, PlayerEntry* out);

private:
    // real_frame and reader_frame: the size is the session's, or with a reader the reader's.
    int frame_of(const std::string& sessid, int* seq, int* width, int* height, char* destination, int capacity,
                 int frame_type, Reader* reader);
    int resize(const std::string& sessid, int width, int height, bool followed);
    // A reference to the session's player when it has one (and is active), else empty.
    PlayerRef player_of(const std::string& sessid);
    // Calls `call` with the session's player, outside the registry lock: 0 when it was called
    // (its result is not passed on), -1 when the session has no player.
    template <class Call>
    int call_player(const std::string& sessid, Call call)
    {
        PlayerRef player = player_of(sessid);
        if (!player)
            return -1;
        call(player.get());
        return 0;
    }
    typedef std::function<int(IAVPlayer*, std::string*)> Start;
    // Makes a player of `kind` and starts it with `start` under a new session id, outside the
    // lock. False, with *error set, when there is no player or it did not start.
    bool start_player(int kind, const Start& start, PlayerRef* player, std::string* id, int* error);
    // Stores a started player under `id`; the entry takes over the reference. Lock held.
    void insert_locked(const std::string& id, int kind, PlayerRef player, const StreamOpenParam& request,
                       const RecordQueryParam& condition);
    // The active live session that plays the same stream as `request`, if any. Lock held.
    bool find_live_locked(const StreamOpenParam& request, std::string* sessid);
    // A session of `kind` with a new player, which `start` starts; stored only when it started.
    int create_session(int kind, const StreamOpenParam& request, const RecordQueryParam& condition,
                       const Start& start, std::string* sessid, int* error);
    // Detaches the entry's player (the entry stays, inactive) and hands its reference out;
    // an entry's task is asked to stop and its reference given back.
    static PlayerRef detach(PlayerEntry& entry);
    // The stop that matches the kind of session the player plays.
    static void stop_player(int kind, IAVPlayer* player, const std::string& sessid);
    int stop_session(const std::string& sessid);
    uint64_t now() const;
    int playing_locked() const;
    // Returns the freed memory once nothing has played for kTrimAfterMs after a stop.
    void trim_when_idle(uint64_t now_ms);

    PlayerMaker maker_;
    Clock clock_;
    TaskMaker tasks_;
    ACE_Thread_Mutex mutex_;  // guards entries_ and the counts below
    std::map<std::string, PlayerEntry> entries_;
    int session_limit_ = 0;
    int starting_ = 0;             // slots held without an entry: sessions being started, `live` streams
    uint64_t last_stop_ms_ = 0;    // when a session last lost its player
    int trims_pending_ = 0;        // trims still to make since something last played
};
