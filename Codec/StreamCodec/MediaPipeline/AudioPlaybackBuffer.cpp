#include "AudioPlaybackBuffer.h"

#include <cstring>

#include "G711Alaw.h"

AudioPlaybackBuffer::AudioPlaybackBuffer() : pcm_(kCapacityBytes) {}

int AudioPlaybackBuffer::append_alaw(const uint8_t* codes, int len)
{
    if (!codes || len < 0)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t bytes = 2 * static_cast<size_t>(len);
    if (fill_ + bytes > kCapacityBytes)
        return -1;
    int16_t* samples = reinterpret_cast<int16_t*>(pcm_.data() + fill_);
    g711::AlawDecodeBuffer(codes, static_cast<size_t>(len), samples);
    fill_ += bytes;
    return 0;
}

void AudioPlaybackBuffer::take(uint8_t* out, size_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fill_ < bytes)
    {
        std::memset(out, 0, bytes);
        return;
    }
    std::memcpy(out, pcm_.data(), bytes);
    std::memmove(pcm_.data(), pcm_.data() + bytes, fill_ - bytes);
    fill_ -= bytes;
}

size_t AudioPlaybackBuffer::fill() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fill_;
}
