// Plays a clip's frames on a thread of its own at the channel's rate, as a device sends them:
// a timeline of frames (the clip repeats) from a first frame to an end frame, with pause,
// speed steps and seeking for playback.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "SimClip.h"

namespace devsim {

class ClipPlayer
{
public:
    // Called on the player's thread for timeline frame `k` (clip frame k % n); false ends
    // the play. `end` is called once when the timeline reaches its end frame.
    typedef std::function<bool(int64_t k, const ClipFrame& frame)> FrameFn;
    typedef std::function<void()> EndFn;

    // `end_frame` < 0: endless.
    ClipPlayer(std::shared_ptr<const Clip> clip, double fps, int64_t first_frame, int64_t end_frame,
               FrameFn on_frame, EndFn on_end = EndFn());
    ~ClipPlayer();

    void start();
    // Ends the thread and waits for it; a frame being delivered is finished first.
    void stop();

    void set_paused(bool paused);
    // Speed steps: 1, 2, 4 ... 16 fast; 1/2 ... 1/16 slow.
    void faster();
    void slower();
    // The next frame is the key frame at or before timeline frame `k`.
    void seek(int64_t k);

    int64_t position() const;  // the next timeline frame
    double fps() const { return fps_; }
    const Clip& clip() const { return *clip_; }

private:
    void run();

    const std::shared_ptr<const Clip> clip_;
    const double fps_;
    const int64_t end_frame_;
    FrameFn on_frame_;
    EndFn on_end_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int64_t next_ = 0;
    bool paused_ = false;
    bool stop_ = false;
    bool seeked_ = false;
    int speed_step_ = 0;  // speed 2^step
    std::thread thread_;
};

}  // namespace devsim
