// What the session map holds for every session: a player (live, recorded video or download)
// or a shared decode task, counted by reference, and the one call every kind answers, its stop.
// What a kind answers beyond that is declared with the kind (LiveSessions.h, RecordSessions.h,
// DownloadSessions.h); the players whose pictures the frame port reads are PicturePlayers.
//
// Players are reference counted: the map holds one reference while the session has the player,
// a caller holds one for as long as it uses the player (a command for its call, a frame
// connection for its life), and the player's own thread holds one until it ends. The last
// release destroys the player, so a call that is under way can never meet a destroyed player.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "Codec/LentPicture.h"
#include "Utils/IntrusiveRef.h"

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

    // Asks the player's thread to end: the stop of the player's own kind (real_stop,
    // record_stop, download_stop). Returns at once.
    virtual void stop() = 0;

private:
    std::atomic<int> refs_;
};

// Holds one reference to a player (the map's, or a caller's).
struct PlayerCounting
{
    static void add_ref(IAVPlayer* p) { p->add_ref(); }
    static void release(IAVPlayer* p) { p->release(); }
};
typedef IntrusiveRef<IAVPlayer, PlayerCounting> PlayerRef;

// A player that decodes pictures for the frame port and for snapshots: the live and the
// recorded player. The session id arguments are not looked at; the map chose the player by it.
class PicturePlayer : public IAVPlayer
{
public:
    // Copies the next picture after *seq at width x height (I420 for frame_type 0, BGRA
    // otherwise) into destination, which the caller has sized: kFrameCopied and *seq
    // advanced, or kFrameNoPicture when there is no newer picture. With `shared`, a picture
    // that is wanted as it is may come by reference in *shared instead of being copied.
    virtual int get_reader_frame(int width, int height, char* destination, int* seq, int frame_type,
                                 LentPicture* shared) = 0;
    int get_frame(int width, int height, char* destination, int* seq, int frame_type)
    {
        return get_reader_frame(width, height, destination, seq, frame_type, nullptr);
    }
    // Waits at most timeout_ms for a picture after `seq`; returns at once when one is there.
    virtual void wait_frame(int seq, int timeout_ms) = 0;
    // A JPEG of the newest picture into *jpeg (and into file_path where a snapshot may go);
    // 0, or -1 without a picture.
    virtual int real_snap(std::string sessid, std::string file_path, std::vector<unsigned char>* jpeg) = 0;
};

// What a player calls on its sessions when its thread ends: the stop of its own session,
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
