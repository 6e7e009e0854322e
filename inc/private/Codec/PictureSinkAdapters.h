// The two forms a decoded picture travels in, each turned into the other where a sink and its
// decoder differ: sinks take lent pictures (ILentPictureSink), and these adapters serve the
// sinks that take borrowed planes (decframe_callback) and the decoders that only lend planes
// for the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Codec/Ix_PictureLender.h"
#include "Codec/LentPicture.h"
#include "Utils/CodecSink.h"

// Pictures larger than this on a side are not taken (no decoder produces them).
const int kMaxPictureSide = 16384;

// Lent pictures to an ICodecSink's decframe_callback, for the sinks that take borrowed planes:
// each picture is packed into one buffer (Y, then U at Y + w*h, then V at U + w*h/4, rows
// without padding), reused from picture to picture, and lent for the call.
class BorrowedPlanesSink : public ILentPictureSink
{
public:
    void set_sink(ICodecSink* sink) { sink_ = sink; }
    ICodecSink* sink() const { return sink_; }

    void lent_picture_callback(const LentPicture& picture) override
    {
        if (!sink_ || !picture)
            return;
        const size_t bytes = static_cast<size_t>(picture.packed_bytes());
        if (packed_.size() < bytes)
            packed_.resize(bytes);  // grows, never shrinks
        picture.pack_into(packed_.data());
        uint8_t* y = packed_.data();
        const size_t luma = picture.packed_plane_bytes(0);
        PicturePlanes planes = {y, y + luma, y + luma + luma / 4, nullptr};
        PictureInfo info = picture.info();
        sink_->decframe_callback(&planes, &info);
    }

private:
    ICodecSink* sink_ = nullptr;
    std::vector<uint8_t> packed_;
};

// Borrowed planes from a decoder that only lends them for the call, to an ILentPictureSink that
// keeps pictures: each picture is copied once, packed, into a buffer of its own, which is
// reused once nobody holds it any more.
class KeptPictureSink : public ICodecSink
{
public:
    explicit KeptPictureSink(ILentPictureSink* sink) : sink_(sink) {}

    // Planes laid out as decframe_callback's (Y, then U at Y + w*h, then V at U + w*h/4).
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override
    {
        if (!planes || !info || !planes->y || !planes->u || !planes->v || info->width <= 0 || info->height <= 0 ||
            info->width > kMaxPictureSide || info->height > kMaxPictureSide)
            return 0;
        const size_t luma = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
        std::shared_ptr<std::vector<uint8_t>> buffer = take_buffer(luma * 3 / 2);
        uint8_t* data = buffer->data();
        std::memcpy(data, planes->y, luma);
        std::memcpy(data + luma, planes->u, luma / 4);
        std::memcpy(data + luma + luma / 4, planes->v, luma / 4);
        sink_->lent_picture_callback(LentPicture::OfPacked(std::move(buffer), *info));
        return 0;
    }

private:
    enum
    {
        kPooled = 8  // a player's ring keeps five pictures, a page holds one more while sending it
    };

    // A buffer of at least `bytes` that nobody holds any more.
    std::shared_ptr<std::vector<uint8_t>> take_buffer(size_t bytes)
    {
        for (std::shared_ptr<std::vector<uint8_t>>& buffer : pool_)
        {
            if (buffer.use_count() != 1)
                continue;
            // Its last holder let go on another thread; what it read comes before what we write.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (buffer->size() < bytes)
                buffer->resize(bytes);
            return buffer;
        }
        auto buffer = std::make_shared<std::vector<uint8_t>>(bytes);
        // Sinks that hold more than the pool are served from buffers that go when they let go.
        if (pool_.size() < kPooled)
            pool_.push_back(buffer);
        return buffer;
    }

    ILentPictureSink* sink_;
    std::vector<std::shared_ptr<std::vector<uint8_t>>> pool_;
};
