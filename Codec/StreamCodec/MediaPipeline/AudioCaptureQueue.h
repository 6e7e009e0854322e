// Hands captured audio from PortAudio's real-time callback to a delivery thread of its own,
// so a sink that blocks (a remote call per frame) never stalls the audio device. A small
// ring of fixed slots with one producer (the callback) and one consumer (the thread): the
// producer never waits and never allocates; when every slot is taken the new frame is
// dropped and counted.
#pragma once

#include <semaphore.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class AudioCaptureQueue
{
public:
    // Called on the delivery thread with each queued frame (bytes borrowed for the call).
    typedef std::function<void(const uint8_t* data, size_t len)> Deliver;

    AudioCaptureQueue(size_t slots, size_t slot_bytes);
    ~AudioCaptureQueue();

    AudioCaptureQueue(const AudioCaptureQueue&) = delete;
    AudioCaptureQueue& operator=(const AudioCaptureQueue&) = delete;

    // Starts the delivery thread; false when it runs already or cannot start.
    bool start(Deliver deliver);
    // Delivers what is queued, ends the thread and joins it. On the delivery thread itself
    // (a sink that closes its own capture) it only asks the thread to end; a later stop,
    // start or the destructor joins it.
    void stop();

    // Producer side. The slot to fill (slot_bytes() long), or null when the ring is full
    // (the frame is dropped and counted); commit() queues it with its length.
    uint8_t* begin_push();
    void commit(size_t len);

    size_t slot_bytes() const { return slot_bytes_; }
    uint64_t dropped() const { return dropped_.load(); }
    uint64_t delivered() const { return delivered_.load(); }

private:
    void run();

    const size_t slots_;
    const size_t slot_bytes_;
    std::vector<uint8_t> data_;
    std::vector<size_t> lengths_;
    std::atomic<uint64_t> head_{0};  // next slot the producer fills
    std::atomic<uint64_t> tail_{0};  // next slot the consumer takes
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> delivered_{0};
    std::atomic<bool> stopping_{false};
    sem_t ready_;  // one post per committed frame (and one to wake the thread for its end)
    Deliver deliver_;
    std::thread thread_;
};
