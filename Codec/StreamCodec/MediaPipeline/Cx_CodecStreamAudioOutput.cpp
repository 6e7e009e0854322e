#include "Cx_CodecStreamAudioOutput.h"

#include <ace/Log_Msg.h>

#include "PortAudioHost.h"

Cx_CodecStreamAudioOutput::Cx_CodecStreamAudioOutput() = default;

Cx_CodecStreamAudioOutput::~Cx_CodecStreamAudioOutput()
{
    close_stream();
}

int Cx_CodecStreamAudioOutput::open_stream(int, int bits, int channels, int sample_rate, int frames_per_buffer)
{
    calls_ = 0;
    {
        std::lock_guard<std::mutex> log_lock(log_mutex_);
        logged_calls_ = 0;
    }
    return stream_.open(false, bits, channels, sample_rate, frames_per_buffer, &Cx_CodecStreamAudioOutput::OnPlay,
                        this)
               ? 0
               : -1;
}

int Cx_CodecStreamAudioOutput::input_data(int, const char* data, int len, int64_t)
{
    log_progress();
    return buffer_.append_alaw(reinterpret_cast<const uint8_t*>(data), len);
}

int Cx_CodecStreamAudioOutput::close_stream()
{
    return stream_.close() == 0 ? 0 : -1;
}

int Cx_CodecStreamAudioOutput::OnPlay(const void*, void* output, unsigned long frames,
                                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self)
{
    static_cast<Cx_CodecStreamAudioOutput*>(self)->play(output, frames);
    return paContinue;
}

void Cx_CodecStreamAudioOutput::play(void* output, unsigned long frames)
{
    // PortAudio's real-time thread: one short copy under the buffer's lock, nothing else.
    const size_t bytes = static_cast<size_t>(stream_.channels()) * stream_.bits() * frames / 8;
    buffer_.take(static_cast<uint8_t*>(output), bytes);
    frames_per_buffer_.store(static_cast<int>(frames), std::memory_order_relaxed);
    calls_.fetch_add(1, std::memory_order_relaxed);
}

void Cx_CodecStreamAudioOutput::log_progress()
{
    // The callback's progress, logged on the caller's thread rather than the audio thread:
    // the first callbacks and every 1000th.
    const int calls = calls_.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(log_mutex_);
    if (calls == logged_calls_)
        return;
    const bool log = calls < 10 || calls / 1000 != logged_calls_ / 1000;
    logged_calls_ = calls;
    if (log)
        ACE_DEBUG((LM_INFO, "%D playCallback frame_per_buffer:%d channels:%d cc:%d\n", frames_per_buffer_.load(),
                   stream_.channels(), calls));
}
