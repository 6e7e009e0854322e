// The audio output: G.711 A-law packets from the caller are decoded into a 64 KiB PCM buffer
// that PortAudio's playback callback drains on the default output device; an underrun plays
// silence, a packet that does not fit is dropped.
#pragma once

#include <atomic>
#include <mutex>

#include <portaudio.h>

#include "AudioPlaybackBuffer.h"
#include "Codec/Ix_CodecStreamAudioOutput.h"
#include "DadiveR3/Cx_Object.h"
#include "PortAudioHost.h"

class Cx_CodecStreamAudioOutput : public Ix_CodecStreamAudioOutput
{
    X_CLASS_BEGIN(Cx_CodecStreamAudioOutput)
        X_INTERFACE(Ix_CodecStreamAudioOutput)
    X_CLASS_END()

protected:
    Cx_CodecStreamAudioOutput();
    ~Cx_CodecStreamAudioOutput() override;

public:
    int open_stream(int codec, int bits, int channels, int sample_rate, int frames_per_buffer) override;
    int input_data(int reserved, const char* data, int len, int64_t timestamp) override;
    int close_stream() override;

private:
    static int OnPlay(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                      PaStreamCallbackFlags flags, void* self);
    void play(void* output, unsigned long frames);
    void log_progress();

    AudioPlaybackBuffer buffer_;  // keeps its content across a close
    AudioDeviceStream stream_;    // declared last: closed first
    std::atomic<int> calls_{0};   // playback callbacks since the open
    std::atomic<int> frames_per_buffer_{0};
    int logged_calls_ = 0;  // callers of input_data, under log_mutex_
    std::mutex log_mutex_;
};
