// What the player registry holds for every session: one player object per session (live,
// recorded video or download). An operation a player does not implement answers -1 and
// does nothing else. The session id arguments are not looked at by the players; the
// registry has already chosen the player by it.
//
// Players are reference counted: the registry holds one reference while the session has
// the player, a caller of the registry holds one for the length of its call, and the
// player's own thread holds one until it ends. The last release destroys the player, so
// a call that is under way can never meet a destroyed player.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <ace/Thread_Mutex.h>

#include "IFrameSource.h"
#include "Utils/IntrusiveRef.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"

class IAVPlayer
{
public:
    IAVPlayer() : refs_(1) {}
    virtual ~IAVPlayer() {}

    IAVPlayer(const IAVPlayer&) = delete;
    IAVPlayer& operator=(const IAVPlayer&) = delete;

    void add_ref() { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

    // The lock over the player's pictures and queue.
    virtual ACE_Thread_Mutex& lock() = 0;

    // Copies the next picture after *seq at width x height (I420 for frame_type 0, BGRA
    // otherwise) into destination, which the caller has sized: kFrameCopied and *seq
    // advanced, or kFrameNoPicture when there is no newer picture.
    virtual int get_frame(int width, int height, char* destination, int* seq, int frame_type) { return -1; }
    // Waits at most timeout_ms for a picture after `seq`; players without pictures just wait.
    virtual void wait_frame(int seq, int timeout_ms) { os::Sleep(static_cast<unsigned>(timeout_ms)); }

    virtual int real_play(StreamOpenParam request, std::string* sessid) { return -1; }
    virtual int real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg)
    {
        return -1;
    }
    virtual int real_ptz_control(std::string sessid, int command, int stop_flag, int index, int speed,
                                 std::vector<int> values)
    {
        return -1;
    }
    virtual int real_stop(std::string sessid) { return -1; }

    virtual int record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int* error)
    {
        return -1;
    }
    virtual int record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int* error)
    {
        return -1;
    }
    virtual int record_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg)
    {
        return -1;
    }
    virtual int record_pause(std::string sessid) { return -1; }
    virtual int record_resume(std::string sessid) { return -1; }
    virtual int record_get_length(std::string sessid, int* length) { return -1; }
    virtual int record_set_pos(std::string sessid, int pos) { return -1; }
    virtual int record_get_pos(std::string sessid, int* pos) { return -1; }
    virtual int record_reserved(std::string sessid, int value) { return -1; }
    virtual int record_set_abstime(std::string sessid, std::string abstime) { return -1; }
    virtual int record_get_abstime(std::string sessid, std::string* abstime) { return -1; }
    virtual int record_stop(std::string sessid) { return -1; }

    virtual int download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path,
                               std::string* sessid, int* error)
    {
        return -1;
    }
    virtual int download_status(std::string sessid, int* status, int* progress) { return -1; }
    virtual int download_stop(std::string sessid) { return -1; }

private:
    std::atomic<int> refs_;
};

// Holds one reference to a player (the registry's, or a caller's for the length of a call).
struct PlayerCounting
{
    static void add_ref(IAVPlayer* p) { p->add_ref(); }
    static void release(IAVPlayer* p) { p->release(); }
};
typedef IntrusiveRef<IAVPlayer, PlayerCounting> PlayerRef;

// What a player calls on its registry when its thread ends: the stop of its own session,
// which detaches the session if it still holds this player.
class PlayerOwner
{
public:
    virtual ~PlayerOwner() {}
    virtual int real_stop(std::string sessid) = 0;
    virtual int record_stop(std::string sessid) = 0;
    virtual int download_stop(std::string sessid) = 0;
    // A download's end: the session keeps its last status and progress for the page to read.
    virtual int download_finished(std::string sessid, int status, int progress)
    {
        (void)status;
        (void)progress;
        return download_stop(sessid);
    }
};
