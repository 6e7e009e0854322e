/*
 * Keeps the last few decoded pictures in a circle of slots and hands them to readers by sequence
 * number. count_ drives everything: picture number n lies at index n - 1, in slot (n - 1) %
 * slots_. Storing fills the next slot under the mutex, raises count_ and then wakes waiting
 * readers. Buffers are shared by reference count, so a reader can keep a picture after its slot
 * has moved on. Methods ending in _locked expect the caller to hold the mutex.
 */
#include "PictureRing.h"

#include <atomic>
#include <chrono>
#include <cstring>

PictureRing::PictureRing(int slots)
    : slots_(slots < 1 ? 1 : slots), buffers_(static_cast<size_t>(slots_)), lent_(static_cast<size_t>(slots_), false)
{
}

namespace {

bool Storable(int width, int height)
{
    return width > 0 && height > 0 && width <= PictureRing::kMaxSide && height <= PictureRing::kMaxSide;
}

}  // namespace

int PictureRing::append_locked(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height)
{
    const size_t y_bytes = static_cast<size_t>(width) * height;
    const size_t c_bytes = y_bytes / 4;
    const size_t picture = y_bytes * 3 / 2;
    // count_ is still the index of the picture about to be stored. If five pictures are kept and
    // the sixth has a new size, size_epoch_ becomes 5 and indexes 0 to 4 are no longer served.
    if (width != width_ || height != height_)
        size_epoch_ = count_;
    const size_t index = static_cast<size_t>(count_ % slots_);
    std::shared_ptr<const std::vector<uint8_t>>& slot = buffers_[index];
    // A buffer a reader (or another slot) still holds, or a lent one, stays as it is: this
    // slot takes a new one. The ring's own buffers are only written while the ring alone has them.
    std::shared_ptr<std::vector<uint8_t>> own;
    // References are handed out only under the mutex, which is held here, so a count of 1 cannot
    // rise while the buffer is being rewritten.
    if (slot && !lent_[index] && slot.use_count() == 1)
    {
        // Its last reader let go on another thread; what it read comes before what we write.
        std::atomic_thread_fence(std::memory_order_acquire);
        own = std::const_pointer_cast<std::vector<uint8_t>>(slot);
    }
    // A buffer only grows, so it may be longer than its picture; readers must go by View::bytes
    // and not by the vector's size.
    if (!own)
        own = std::make_shared<std::vector<uint8_t>>(picture);
    else if (own->size() < picture)
        own->resize(picture);
    slot = own;
    lent_[index] = false;
    uint8_t* data = own->data();
    std::memcpy(data, y, y_bytes);
    std::memcpy(data + y_bytes, u, c_bytes);
    std::memcpy(data + y_bytes + c_bytes, v, c_bytes);
    width_ = width;
    height_ = height;
    return ++count_;
}

int PictureRing::append_lent_locked(const LentPicture& picture, int width, int height)
{
    if (width != width_ || height != height_)
        size_epoch_ = count_;
    const size_t index = static_cast<size_t>(count_ % slots_);
    buffers_[index] = picture;
    lent_[index] = true;
    width_ = width;
    height_ = height;
    return ++count_;
}

// The buffer may be larger than needed but not smaller: 1920x1080 needs at least 3110400 bytes. A
// refused picture leaves the ring unchanged and wakes nobody.
int PictureRing::store_lent(const LentPicture& picture, int width, int height)
{
    if (!picture || !Storable(width, height) || picture->size() < static_cast<size_t>(width) * height * 3 / 2)
        return 0;
    int number;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        number = append_lent_locked(picture, width, height);
    }
    // Notified after the mutex is released, so that a woken reader does not block on it straight
    // away.
    stored_.notify_all();
    return number;
}

int PictureRing::store(const PicturePlanes& planes, int width, int height)
{
    if (!planes.y || !planes.u || !planes.v || !Storable(width, height))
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
        // The next slot shares the newest picture's buffer (a shared buffer is never written:
        // it is held twice); a buffer of the ring's own stays reusable once it is alone.
        const size_t newest = static_cast<size_t>((count_ - 1) % slots_);
        const size_t next = static_cast<size_t>(count_ % slots_);
        // Read before the append, which marks the next slot as lent; in a ring of one slot that is
        // this same entry.
        const bool newest_lent = lent_[newest];
        number = append_lent_locked(buffers_[newest], width_, height_);
        lent_[next] = newest_lent;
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

bool PictureRing::share_newest(SharedPicture* picture)
{
    return read_newest([&](const View& v) { *picture = v.share(); });
}

// Turns the last number a reader had into the index to read next. With 4 slots, 10 pictures stored
// and *seq 3, the oldest kept index is 6, so index 6 is read and *seq becomes 7. Had the size
// changed at index 8, index 8 would be read and *seq become 9. Early on, count_ - slots_ is
// negative and size_epoch_ raises it to 0 or more.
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

// The current size is applied to whatever index is given, which holds only for indexes from
// size_epoch_ on. Copying the slot pointer into the View raises its use count, and that keeps
// append_locked from overwriting the buffer.
PictureRing::View PictureRing::view_locked(int index) const
{
    const uint64_t bytes = static_cast<uint64_t>(width_) * height_ * 3 / 2;
    const std::shared_ptr<const std::vector<uint8_t>>& slot = buffers_[static_cast<size_t>(index % slots_)];
    return View{slot->data(), bytes, width_, height_, slot};
}

void PictureRing::wait_after(int seq, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is checked before sleeping, so a picture already stored returns at once and a
    // spurious wake-up goes back to waiting. A timeout is not reported; the reader finds out from
    // read_after.
    stored_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return count_ > seq; });
}
