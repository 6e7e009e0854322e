#include "PictureRing.h"

#include <chrono>
#include <cstring>

PictureRing::PictureRing(int slots) : slots_(slots < 1 ? 1 : slots) {}

int PictureRing::append_locked(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height)
{
    const size_t y_bytes = static_cast<size_t>(width) * height;
    const size_t c_bytes = y_bytes / 4;
    const size_t picture = y_bytes * 3 / 2;
    if (width != width_ || height != height_)
        size_epoch_ = count_;
    // The buffer only grows: a smaller size reuses it, pictures of the old size are never read.
    if (buffer_.size() < picture * slots_)
        buffer_.assign(picture * slots_, 0);
    uint8_t* slot = buffer_.data() + static_cast<size_t>(count_ % slots_) * picture;
    // A repeated picture may come from this very slot (a one-slot ring): nothing to copy then.
    if (slot != y)
    {
        std::memmove(slot, y, y_bytes);
        std::memmove(slot + y_bytes, u, c_bytes);
        std::memmove(slot + y_bytes + c_bytes, v, c_bytes);
    }
    width_ = width;
    height_ = height;
    return ++count_;
}

int PictureRing::store(const PicturePlanes& planes, int width, int height)
{
    if (!planes.y || !planes.u || !planes.v || width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return 0;
    int number;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        number = append_locked(planes.y, planes.u, planes.v, width, height);
    }
    stored_.notify_all();
    return number;
}

int PictureRing::repeat_newest()
{
    int number;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (count_ < 1 || width_ < 1 || height_ < 1)
            return 0;
        const View newest = view_locked(count_ - 1);
        const size_t y_bytes = static_cast<size_t>(width_) * height_;
        const uint8_t* y = newest.data;
        number = append_locked(y, y + y_bytes, y + y_bytes + y_bytes / 4, width_, height_);
    }
    stored_.notify_all();
    return number;
}

int PictureRing::count()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return count_;
}

int PictureRing::size_epoch()
{
    std::lock_guard<std::mutex> guard(mutex_);
    return size_epoch_;
}

bool PictureRing::newest_size(int* width, int* height)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ < 1)
        return false;
    *width = width_;
    *height = height_;
    return true;
}

bool PictureRing::copy_newest(std::vector<uint8_t>* picture, int* width, int* height)
{
    return read_newest([&](const View& v) {
        picture->assign(v.data, v.data + v.bytes);
        *width = v.width;
        *height = v.height;
    });
}

bool PictureRing::next_locked(int* seq, int* index)
{
    if (count_ < 1 || *seq >= count_)
        return false;
    int oldest = count_ - slots_;
    if (oldest < size_epoch_)
        oldest = size_epoch_;
    *index = *seq < oldest ? oldest : *seq;
    *seq = *index + 1;
    return true;
}

PictureRing::View PictureRing::view_locked(int index) const
{
    const uint64_t bytes = static_cast<uint64_t>(width_) * height_ * 3 / 2;
    return View{buffer_.data() + static_cast<size_t>(index % slots_) * bytes, bytes, width_, height_};
}

void PictureRing::wait_after(int seq, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    stored_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count_ > seq; });
}
