/*
 * Delivers a clip's frames to a callback at a steady pace, looping the clip along a frame number
 * that keeps growing. The controls change shared state under one mutex and wake the play loop,
 * which calls back with the mutex released, so the callback may itself pause, seek or change
 * speed. Start and seek positions snap back to a key frame. A stop is final: its flag is not
 * cleared, so a later start() does nothing.
 */
#include "ClipPlayer.h"

#include <chrono>
#include <cmath>

namespace devsim {

ClipPlayer::ClipPlayer(std::shared_ptr<const Clip> clip, double fps, int64_t first_frame, int64_t end_frame,
                       FrameFn on_frame, EndFn on_end)
    : clip_(std::move(clip)), fps_(fps > 0 ? fps : 25), end_frame_(end_frame), on_frame_(std::move(on_frame)),
      on_end_(std::move(on_end))
{
    const int64_t n = static_cast<int64_t>(clip_->frames.size());
    const int64_t at = first_frame < 0 ? 0 : first_frame;
    // Frame 250 of a 100-frame clip is clip frame 50 of the third round; with a key frame at 48,
    // play starts at 248. The clip must hold at least one frame.
    next_ = at - (at % n) + static_cast<int64_t>(clip_->key_at_or_before(static_cast<size_t>(at % n)));
}

ClipPlayer::~ClipPlayer()
{
    stop();
}

void ClipPlayer::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!thread_.joinable() && !stop_)
        thread_ = std::thread(&ClipPlayer::run, this);
}

void ClipPlayer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        changed_.notify_all();
    }
    // Called from the frame callback, this is the player's own thread, which cannot join itself;
    // the loop sees stop_ once the callback returns.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

void ClipPlayer::set_paused(bool paused)
{
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    changed_.notify_all();
}

void ClipPlayer::faster()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (speed_step_ < 4)
        ++speed_step_;
    changed_.notify_all();
}

void ClipPlayer::slower()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (speed_step_ > -4)
        --speed_step_;
    changed_.notify_all();
}

void ClipPlayer::seek(int64_t k)
{
    const int64_t n = static_cast<int64_t>(clip_->frames.size());
    if (k < 0)
        k = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    next_ = k - (k % n) + static_cast<int64_t>(clip_->key_at_or_before(static_cast<size_t>(k % n)));
    seeked_ = true;
    changed_.notify_all();
}

int64_t ClipPlayer::position() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return next_;
}

void ClipPlayer::run()
{
    using Clock = std::chrono::steady_clock;
    const int64_t n = static_cast<int64_t>(clip_->frames.size());
    Clock::time_point due = Clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        changed_.wait_until(lock, due, [&] { return stop_ || seeked_ || (!paused_ && Clock::now() >= due); });
        if (stop_)
            return;
        if (paused_)
        {
            changed_.wait(lock, [&] { return stop_ || !paused_; });
            due = Clock::now();
            continue;
        }
        seeked_ = false;
        if (end_frame_ >= 0 && next_ >= end_frame_)
            break;
        // Advanced before the unlock, so a seek made during the callback is not overwritten.
        const int64_t k = next_++;
        // 25 fps at step 1 gives 20 ms, at step -1 80 ms.
        const double interval_ms = 1000.0 / (fps_ * std::pow(2.0, speed_step_));
        lock.unlock();
        const bool go_on = on_frame_(k, clip_->frames[static_cast<size_t>(k % n)]);
        lock.lock();
        if (!go_on)
            return;
        // Counted from the last due time, not from now, so time spent in the callback does not add
        // up as drift.
        due += std::chrono::microseconds(static_cast<int64_t>(interval_ms * 1000));
        if (Clock::now() - due > std::chrono::seconds(1))
            due = Clock::now();  // a slow receiver: no burst to catch up
    }
    lock.unlock();
    if (on_end_)
        on_end_();
}

}  // namespace devsim
