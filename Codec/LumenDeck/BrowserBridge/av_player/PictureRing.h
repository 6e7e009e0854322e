// The decoded pictures a player keeps for its pages: the last few I420 pictures, numbered
// from 1 as they arrive, each in a buffer of its own that readers may hold on to (a slot whose
// buffer nobody holds reuses it for the next picture, so pictures are not allocated one by one). Readers name the last picture they had (a sequence number) and get
// the next one still kept; pictures of an earlier size are never served after the stream
// changes size. Every player keeps its pictures here, with one plain lock and one condition
// that wakes the readers waiting for the next picture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "SharedPicture.h"
#include "Codec/Ix_PictureLender.h"
#include "Utils/CodecSink.h"

class PictureRing
{
public:
    // Pictures larger than this on a side are not kept (no decoder produces them).
    enum { kMaxSide = 16384 };

    // One picture as a reader sees it: `data` is valid inside the reader's call, and for as
    // long as the reader keeps `share()`.
    struct View
    {
        const uint8_t* data;
        uint64_t bytes;  // width x height x 3 / 2
        int width;
        int height;
        std::shared_ptr<const std::vector<uint8_t>> buffer;

        SharedPicture share() const
        {
            SharedPicture picture;
            picture.buffer = buffer;
            picture.bytes = bytes;
            picture.width = width;
            picture.height = height;
            return picture;
        }
    };

    explicit PictureRing(int slots);

    PictureRing(const PictureRing&) = delete;
    PictureRing& operator=(const PictureRing&) = delete;

    // Keeps a copy of the picture in the next slot and wakes the readers; the picture's
    // number (the count after it), or 0 when the picture is refused (null planes, a size of
    // 0 or beyond kMaxSide).
    int store(const PicturePlanes& planes, int width, int height);
    // Keeps a lent picture (packed I420 of width x height) by reference, without copying it;
    // numbered and refused as store's.
    int store_lent(const LentPicture& picture, int width, int height);
    // Stores the newest picture again as a new one (a paused stream that goes on showing
    // its picture); its number, or 0 when there is no picture.
    int repeat_newest();

    // Pictures stored so far.
    int count();
    // The number of the first picture of the current size (pictures before it had another).
    int size_epoch();
    // The size of the newest picture; false when there is none.
    bool newest_size(int* width, int* height);

    // A copy of the newest picture (I420) and its size; false when there is none.
    bool copy_newest(std::vector<uint8_t>* picture, int* width, int* height);
    // The newest picture by reference; false when there is none.
    bool share_newest(SharedPicture* picture);

    // Calls `read(const View&)` with the first kept picture after *seq, under the ring's
    // lock, and sets *seq to its number; false (nothing called) when there is none. A
    // reader that fell behind skips to the oldest picture still kept of the current size.
    template <class Read>
    bool read_after(int* seq, Read read)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        int index = 0;
        if (!next_locked(seq, &index))
            return false;
        read(view_locked(index));
        return true;
    }

    // Calls `read(const View&)` with the newest picture under the lock; false when none.
    template <class Read>
    bool read_newest(Read read)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (count_ < 1)
            return false;
        read(view_locked(count_ - 1));
        return true;
    }

    // Waits at most timeout_ms until a picture after `seq` has been stored.
    void wait_after(int seq, int timeout_ms);

private:
    bool next_locked(int* seq, int* index);
    View view_locked(int index) const;
    int append_locked(const uint8_t* y, const uint8_t* u, const uint8_t* v, int width, int height);
    int append_lent_locked(const LentPicture& picture, int width, int height);

    const int slots_;
    std::mutex mutex_;
    std::condition_variable stored_;
    // One buffer per slot, at least as large as a picture of the current size: the ring's
    // own (written by store) or a lent one (never written here).
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> buffers_;
    std::vector<bool> lent_;
    int count_ = 0;
    int size_epoch_ = 0;
    int width_ = 0;
    int height_ = 0;
};
