#include "AudioCaptureQueue.h"

AudioCaptureQueue::AudioCaptureQueue(size_t slots, size_t slot_bytes)
    : slots_(slots ? slots : 1), slot_bytes_(slot_bytes), data_(slots_ * slot_bytes), lengths_(slots_)
{
    sem_init(&ready_, 0, 0);
}

AudioCaptureQueue::~AudioCaptureQueue()
{
    stop();
    sem_destroy(&ready_);
}

bool AudioCaptureQueue::start(Deliver deliver)
{
    if (thread_.joinable())
    {
        // A thread asked to end from inside its own delivery is joined here.
        if (!stopping_.load() || thread_.get_id() == std::this_thread::get_id())
            return false;
        thread_.join();
    }
    deliver_ = std::move(deliver);
    stopping_ = false;
    head_ = 0;
    tail_ = 0;
    while (sem_trywait(&ready_) == 0)
    {
    }
    try
    {
        thread_ = std::thread(&AudioCaptureQueue::run, this);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

void AudioCaptureQueue::stop()
{
    if (!thread_.joinable())
        return;
    if (!stopping_.exchange(true))
        sem_post(&ready_);
    // From inside a delivery the thread ends once it returns; the next stop (or start, or
    // the destructor) on another thread joins it.
    if (thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

uint8_t* AudioCaptureQueue::begin_push()
{
    const uint64_t head = head_.load(std::memory_order_relaxed);
    const uint64_t tail = tail_.load(std::memory_order_acquire);
    if (head - tail >= slots_)
    {
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    return data_.data() + (head % slots_) * slot_bytes_;
}

void AudioCaptureQueue::commit(size_t len)
{
    const uint64_t head = head_.load(std::memory_order_relaxed);
    lengths_[head % slots_] = len < slot_bytes_ ? len : slot_bytes_;
    head_.store(head + 1, std::memory_order_release);
    sem_post(&ready_);  // async-signal-safe: fine on the real-time thread
}

void AudioCaptureQueue::run()
{
    for (;;)
    {
        while (sem_wait(&ready_) != 0)
        {
        }
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        const uint64_t head = head_.load(std::memory_order_acquire);
        if (tail == head)
        {
            if (stopping_.load())
                return;
            continue;
        }
        const size_t slot = tail % slots_;
        if (deliver_)
            deliver_(data_.data() + slot * slot_bytes_, lengths_[slot]);
        delivered_.fetch_add(1, std::memory_order_relaxed);
        tail_.store(tail + 1, std::memory_order_release);
    }
}
