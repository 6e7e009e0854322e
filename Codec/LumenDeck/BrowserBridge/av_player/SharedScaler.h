// A player's scaler, which every page reading the player's pictures shares: one conversion at a
// time under its own lock. The pictures are read by reference outside the ring's lock, so the
// decoder never waits for a page's scaling.
#pragma once

#include <mutex>

#include "Codec/Ix_CodecSwscale.h"
#include "Codec/LentPicture.h"
#include "DadiveR3/XComPtr.h"

class SharedScaler
{
public:
    // The scaler to use from now on (set before any page reads).
    void reset(XComPtr<Ix_CodecSwscale> scaler) { scaler_ = scaler; }

    // `picture` (I420) converted to width x height of pixel code `dst_code` into destination,
    // which holds that much: 0, or -1 without a scaler or when it refuses.
    int scale(const LentPicture& picture, int dst_code, int width, int height, char* destination)
    {
        std::lock_guard<std::mutex> guard(mutex_);
        int length = 0;
        if (!scaler_ ||
            scaler_->set_format(PIXEL_CODE_I420, picture.width(), picture.height(), dst_code, width, height, 0) != 0)
            return -1;
        return scaler_->scale_planes(picture.planes(), picture.strides(), destination, &length);
    }

private:
    std::mutex mutex_;
    XComPtr<Ix_CodecSwscale> scaler_;
};
