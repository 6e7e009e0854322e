// The audio input: captures PCM from the default input device, encodes it as G.711 A-law and
// hands every buffer to the sink (kind 0, frame type 10). PortAudio's callback only encodes
// into a slot of a small queue; the sink is called on the queue's own delivery thread, so a
// sink that makes a remote call per frame never holds up the device.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include <portaudio.h>

#include "AudioCaptureQueue.h"
#include "Codec/Ix_CodecStreamAudioInput.h"
#include "DadiveR3/Cx_Object.h"
#include "PortAudioHost.h"

class Cx_CodecStreamAudioInput : public Ix_CodecStreamAudioInput
{
    X_CLASS_BEGIN(Cx_CodecStreamAudioInput)
        X_INTERFACE(Ix_CodecStreamAudioInput)
    X_CLASS_END()

public:
    // Encoded bytes one buffer may hand on; callers keep frames_per_buffer x channels below.
    static const size_t kEncodedBytes = 16384;
    // Buffers waiting for the sink at most (16 of 40 ms at the talkback's format).
    static const size_t kQueuedBuffers = 16;

protected:
    Cx_CodecStreamAudioInput();
    ~Cx_CodecStreamAudioInput() override;  // closes the stream before its members go

public:
    int set_callback(ICodecSink* sink) override;
    int list_devices(std::vector<std::string>* names) override;
    int open_stream(int codec, int bits, int channels, int sample_rate, int frames_per_buffer) override;
    int close_stream() override;

private:
    static int OnCapture(const void* input, void* output, unsigned long frames,
                         const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags flags, void* self);
    void capture(const void* input, unsigned long frames);
    void deliver(const uint8_t* data, size_t len);

    AudioDeviceStream stream_;

    std::atomic<ICodecSink*> sink_{nullptr};
    // Held while the sink is called, so set_callback waits for a delivery under way;
    // recursive for a sink that changes the sink from inside its call.
    std::recursive_mutex sink_mutex_;
    std::atomic<int> frames_per_buffer_{0};
    int delivered_ = 0;  // delivery thread only
    AudioCaptureQueue queue_;
};
