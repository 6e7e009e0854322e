// What a session's entry shares with the frame connections that read it, so that a connection
// looks the session up once and then reads and refreshes this directly: the picture size the
// page asks for with the count of real_resize calls, the last access, and whether the session
// still plays (cleared by the map when the session loses its player or task).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "FrameGeometry.h"

class SessionState
{
public:
    struct Size
    {
        int width = 704;
        int height = 576;
        int resize_count = 0;  // real_resize calls so far: frame connections follow a new one
    };

    Size size() const
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return size_;
    }
    // Within what the frame port serves, as its buffers follow from it (a size the frame port
    // has clamped already is kept as it is). `followed`: real_resize, which every frame
    // connection follows; a connection's own size at its start is not.
    void resize(int width, int height, bool followed)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        size_.width = frame_geometry::BoundWidth(width);
        size_.height = frame_geometry::BoundHeight(height);
        if (followed)
            ++size_.resize_count;
    }

    // Monotonic ms of the creation, a reuse or the last frame request.
    uint64_t last_access_ms() const { return last_access_ms_.load(std::memory_order_relaxed); }
    void touch(uint64_t now_ms) { last_access_ms_.store(now_ms, std::memory_order_relaxed); }

    bool active() const { return active_.load(std::memory_order_acquire); }
    void set_active(bool active) { active_.store(active, std::memory_order_release); }

private:
    mutable std::mutex mutex_;  // guards size_: its three values are read and set together
    Size size_;
    std::atomic<uint64_t> last_access_ms_{0};
    std::atomic<bool> active_{true};
};
