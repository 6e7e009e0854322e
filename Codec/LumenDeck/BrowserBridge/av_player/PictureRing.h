// The decoded pictures a player keeps for its pages: the last few I420 pictures, numbered from 1
// as they arrive, each held by reference as its decoder lent it (LentPicture), so the ring never
// copies or writes a picture, and a reader may keep one for as long as it needs it. Readers name
// the last picture they had (a sequence number) and get the next one still kept; pictures of an
// earlier size are never served after the stream changes size. Every player keeps its pictures
// here, with one plain lock and one condition that wakes the readers waiting for the next
// picture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Codec/LentPicture.h"
#include "Codec/PictureSinkAdapters.h"

class PictureRing
{
public:
    // Pictures larger than this on a side are not kept (no decoder produces them).
    enum
    {
        kMaxSide = kMaxPictureSide
    };

    explicit PictureRing(int slots);

    PictureRing(const PictureRing&) = delete;
    PictureRing& operator=(const PictureRing&) = delete;

    // Keeps `picture` in the next slot (the slot lets go of the picture it held) and wakes the
    // readers; the picture's number (the count after it), or 0 when it is refused (empty, a
    // size of 0 or beyond kMaxSide).
    int store(const LentPicture& picture);
    // Stores the newest picture again as a new one (a paused stream that goes on showing
    // its picture); its number, or 0 when there is no picture.
    int repeat_newest();

    // Pictures stored so far.
    int count();
    // The number of the first picture of the current size (pictures before it had another).
    int size_epoch();
    // The size of the newest picture; false when there is none.
    bool newest_size(int* width, int* height);

    // A packed copy of the newest picture (I420) and its size; false when there is none.
    bool copy_newest(std::vector<uint8_t>* picture, int* width, int* height);
    // The newest picture; false when there is none.
    bool newest(LentPicture* picture);
    // The first kept picture after *seq, with *seq set to its number; false when there is none.
    // A reader that fell behind skips to the oldest picture still kept of the current size.
    bool next_after(int* seq, LentPicture* picture);

    // Waits at most timeout_ms until a picture after `seq` has been stored.
    void wait_after(int seq, int timeout_ms);

private:
    int append_locked(const LentPicture& picture);

    const int slots_;
    std::mutex mutex_;
    std::condition_variable stored_;
    std::vector<LentPicture> pictures_;  // slot k holds picture k + 1 + n * slots
    int count_ = 0;
    int size_epoch_ = 0;
    int width_ = 0;
    int height_ = 0;
};
