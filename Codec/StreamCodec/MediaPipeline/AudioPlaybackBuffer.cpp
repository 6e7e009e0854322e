#include "AudioPlaybackBuffer.h"

#include <cstring>

#include "G711Alaw.h"

AudioPlaybackBuffer::AudioPlaybackBuffer() : pcm_(kCapacityBytes) {}

void AudioPlaybackBuffer::put(const uint8_t* bytes, size_t count)
{
    const size_t tail = (head_ + fill_) % kCapacityBytes;
    const size_t first = count < kCapacityBytes - tail ? count : kCapacityBytes - tail;
    std::memcpy(pcm_.data() + tail, bytes, first);
    std::memcpy(pcm_.data(), bytes + first, count - first);
    fill_ += count;
}

int AudioPlaybackBuffer::append_alaw(const uint8_t* codes, int len)
{
    if (!codes || len < 0)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fill_ + 2 * static_cast<size_t>(len) > kCapacityBytes)
        return -1;
    int16_t samples[256];
    for (int done = 0; done < len;)
    {
        const int n = len - done < 256 ? len - done : 256;
        g711::AlawDecodeBuffer(codes + done, static_cast<size_t>(n), samples);
        put(reinterpret_cast<const uint8_t*>(samples), 2 * static_cast<size_t>(n));
        done += n;
    }
    return 0;
}

void AudioPlaybackBuffer::take(uint8_t* out, size_t bytes)
{
    if (!out || bytes == 0)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fill_ < bytes)
    {
        std::memset(out, 0, bytes);
        return;
    }
    const size_t first = bytes < kCapacityBytes - head_ ? bytes : kCapacityBytes - head_;
    std::memcpy(out, pcm_.data() + head_, first);
    std::memcpy(out + first, pcm_.data(), bytes - first);
    head_ = (head_ + bytes) % kCapacityBytes;
    fill_ -= bytes;
}

size_t AudioPlaybackBuffer::fill() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return fill_;
}
