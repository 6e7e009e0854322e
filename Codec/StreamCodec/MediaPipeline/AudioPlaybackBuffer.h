// The PCM buffer between the caller of the audio output and PortAudio's playback callback:
// A-law packets are decoded and appended, the callback takes from the front. A packet that
// does not fit is dropped whole, which bounds the delay the buffer can add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class AudioPlaybackBuffer
{
public:
    static const size_t kCapacityBytes = 65536;

    AudioPlaybackBuffer();

    // Decodes `len` A-law bytes and appends the 2 x len PCM bytes; -1 (buffer unchanged)
    // when they would not fit or the arguments are no packet.
    int append_alaw(const uint8_t* codes, int len);

    // Fills `out` with `bytes` bytes from the front, or with silence (the buffered data
    // staying) when fewer than `bytes` are buffered. Never blocks longer than one copy.
    void take(uint8_t* out, size_t bytes);

    size_t fill() const;

private:
    // Copies `bytes` into the ring at the end of what is buffered (the caller checked room).
    void put(const uint8_t* bytes, size_t count);

    mutable std::mutex mutex_;
    std::vector<uint8_t> pcm_;  // a ring of kCapacityBytes: fill_ bytes from head_ on
    size_t head_ = 0;
    size_t fill_ = 0;
};
