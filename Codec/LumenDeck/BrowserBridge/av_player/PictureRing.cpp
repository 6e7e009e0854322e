#include "PictureRing.h"

#include <chrono>

PictureRing::PictureRing(int slots) : slots_(slots < 1 ? 1 : slots), pictures_(static_cast<size_t>(slots_)) {}

int PictureRing::append_locked(const LentPicture& picture)
{
    if (picture.width() != width_ || picture.height() != height_)
        size_epoch_ = count_;
    pictures_[static_cast<size_t>(count_ % slots_)] = picture;
    width_ = picture.width();
    height_ = picture.height();
    return ++count_;
}

int PictureRing::store(const LentPicture& picture)
{
    const int w = picture.width();
    const int h = picture.height();
    if (!picture || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return 0;
    int number;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        number = append_locked(picture);
    }
    stored_.notify_all();
    return number;
}

int PictureRing::repeat_newest()
{
    int number;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (count_ < 1)
            return 0;
        // The next slot holds the newest picture too: held twice, written by nobody.
        const LentPicture newest = pictures_[static_cast<size_t>((count_ - 1) % slots_)];
        number = append_locked(newest);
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
    LentPicture newest_picture;
    if (!newest(&newest_picture))
        return false;
    picture->resize(static_cast<size_t>(newest_picture.packed_bytes()));
    newest_picture.pack_into(picture->data());
    *width = newest_picture.width();
    *height = newest_picture.height();
    return true;
}

bool PictureRing::newest(LentPicture* picture)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ < 1)
        return false;
    *picture = pictures_[static_cast<size_t>((count_ - 1) % slots_)];
    return true;
}

bool PictureRing::next_after(int* seq, LentPicture* picture)
{
    std::lock_guard<std::mutex> guard(mutex_);
    if (count_ < 1 || *seq >= count_)
        return false;
    int oldest = count_ - slots_;
    if (oldest < size_epoch_)
        oldest = size_epoch_;
    const int index = *seq < oldest ? oldest : *seq;
    *seq = index + 1;
    *picture = pictures_[static_cast<size_t>(index % slots_)];
    return true;
}

void PictureRing::wait_after(int seq, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before sleeping, so a picture already stored returns at once and a
    // spurious wake-up goes back to waiting. A timeout is not reported; the reader finds out from
    // read_after.
    stored_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count_ > seq; });
}
