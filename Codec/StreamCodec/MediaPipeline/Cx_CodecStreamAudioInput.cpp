#include "Cx_CodecStreamAudioInput.h"

#include <ace/Log_Msg.h>

#include "G711Alaw.h"
#include "PortAudioHost.h"
#include "Utils/CodecSink.h"

Cx_CodecStreamAudioInput::Cx_CodecStreamAudioInput() : queue_(kQueuedBuffers, kEncodedBytes) {}

Cx_CodecStreamAudioInput::~Cx_CodecStreamAudioInput()
{
    close_stream();
}

int Cx_CodecStreamAudioInput::set_callback(ICodecSink* sink)
{
    std::lock_guard<std::recursive_mutex> lock(sink_mutex_);
    sink_ = sink;
    return 0;
}

int Cx_CodecStreamAudioInput::list_devices(std::vector<std::string>* names)
{
    portaudio_host::AppendDeviceNames(names);
    return 0;
}

int Cx_CodecStreamAudioInput::open_stream(int, int bits, int channels, int sample_rate, int frames_per_buffer)
{
    // The queue's thread runs before the device delivers; a second open finds it running.
    frames_per_buffer_ = frames_per_buffer;
    delivered_ = 0;
    if (!queue_.start([this](const uint8_t* data, size_t len) { deliver(data, len); }))
        return -1;
    if (!stream_.open(true, bits, channels, sample_rate, frames_per_buffer, &Cx_CodecStreamAudioInput::OnCapture,
                      this))
    {
        queue_.stop();
        return -1;
    }
    return 0;
}

int Cx_CodecStreamAudioInput::close_stream()
{
    const int rc = stream_.close();
    if (rc == -1)
        return -1;
    // The callback has stopped: what it queued still reaches the sink, then the thread ends.
    queue_.stop();
    return rc == 0 ? 0 : -1;
}

int Cx_CodecStreamAudioInput::OnCapture(const void* input, void*, unsigned long frames,
                                        const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* self)
{
    static_cast<Cx_CodecStreamAudioInput*>(self)->capture(input, frames);
    return paContinue;
}

void Cx_CodecStreamAudioInput::capture(const void* input, unsigned long frames)
{
    // PortAudio's real-time thread: no lock, no allocation, no call out.
    if (!input || !sink_.load(std::memory_order_relaxed))
        return;
    const size_t bytes = static_cast<size_t>(stream_.channels()) * stream_.bits() * frames / 8;
    size_t samples = bytes / 2;
    uint8_t* slot = queue_.begin_push();
    if (!slot)
        return;
    if (samples > queue_.slot_bytes())
        samples = queue_.slot_bytes();
    g711::AlawEncodeBuffer(static_cast<const int16_t*>(input), samples, slot);
    frames_per_buffer_.store(static_cast<int>(frames), std::memory_order_relaxed);
    queue_.commit(samples);
}

void Cx_CodecStreamAudioInput::deliver(const uint8_t* data, size_t len)
{
    ++delivered_;
    if (delivered_ < 10 || delivered_ % 1000 == 0)
    {
        ACE_DEBUG((LM_INFO, "%D recordCallback frame_per_buffer:%d channels:%d cc:%d\n",
                   frames_per_buffer_.load(), stream_.channels(), delivered_));
        const uint64_t dropped = queue_.dropped();
        if (dropped)
            ACE_DEBUG((LM_INFO, "%D recordCallback dropped:%d (sink too slow)\n", static_cast<int>(dropped)));
    }
    std::lock_guard<std::recursive_mutex> lock(sink_mutex_);
    ICodecSink* sink = sink_.load();
    if (!sink)
        return;
    FrameInfo info = {};
    info.frame_type = kFrameAudio;
    sink->realdata_callback(kSinkKindPackaged, reinterpret_cast<const char*>(data), static_cast<int>(len), &info);
}
