#include "PortAudioHost.h"

#include <ace/Log_Msg.h>

#include "PortAudioLibrary.h"

namespace portaudio_host {

std::mutex& Lock()
{
    static std::mutex lock;
    return lock;
}

bool Acquire()
{
    const PortAudioLibrary* pa = PortAudio();
    if (!pa)
    {
        ACE_ERROR((LM_ERROR, "%D Pa_Initialize fail:%s is not loaded\n", LUMENDECK_PORTAUDIO_LIBRARY));
        return false;
    }
    std::lock_guard<std::mutex> lock(Lock());
    PaError rc = pa->Initialize();
    if (rc != paNoError)
    {
        ACE_ERROR((LM_ERROR, "%D Pa_Initialize fail:%s\n", pa->GetErrorText(rc)));
        return false;
    }
    return true;
}

void Release()
{
    const PortAudioLibrary* pa = PortAudio();  // loaded: Acquire succeeded
    std::lock_guard<std::mutex> lock(Lock());
    pa->Terminate();
}

void AppendDeviceNames(std::vector<std::string>* names)
{
    const PortAudioLibrary* pa = PortAudio();
    if (!pa || !names)
        return;
    std::lock_guard<std::mutex> lock(Lock());
    const PaDeviceIndex count = pa->GetDeviceCount();
    for (PaDeviceIndex i = 0; i < count; ++i)
    {
        if (const PaDeviceInfo* info = pa->GetDeviceInfo(i))
            names->push_back(info->name ? info->name : "");
    }
}

PaSampleFormat SampleFormatOfBits(int bits, int* kept_bits)
{
    if (bits < 8)
        bits = 8;
    if (bits > 32)
        bits = 32;
    PaSampleFormat format;
    int kept;
    if (bits <= 8)
    {
        format = paInt8;
        kept = 8;
    }
    else if (bits <= 16)
    {
        format = paInt16;
        kept = 16;
    }
    else if (bits <= 24)
    {
        format = paInt24;
        kept = 24;
    }
    else
    {
        format = paInt32;
        kept = 32;
    }
    if (kept_bits)
        *kept_bits = kept;
    return format;
}

PaStream* OpenDefaultStream(bool input, int channels, PaSampleFormat format, int sample_rate,
                            int frames_per_buffer, PaStreamCallback* callback, void* user)
{
    const PortAudioLibrary* pa = PortAudio();
    if (!pa)
        return nullptr;
    std::lock_guard<std::mutex> lock(Lock());
    const PaDeviceIndex device = input ? pa->GetDefaultInputDevice() : pa->GetDefaultOutputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : pa->GetDeviceInfo(device);
    if (!info)
    {
        ACE_ERROR((LM_ERROR, input ? "%D Error: No default input device.\n" : "%D Error: No default output device.\n"));
        return nullptr;
    }
    PaStreamParameters params;
    params.device = device;
    params.channelCount = channels;
    params.sampleFormat = format;
    params.suggestedLatency = input ? info->defaultLowInputLatency : info->defaultLowOutputLatency;
    params.hostApiSpecificStreamInfo = nullptr;
    PaStream* stream = nullptr;
    PaError rc = pa->OpenStream(&stream, input ? &params : nullptr, input ? nullptr : &params, sample_rate,
                                frames_per_buffer > 0 ? static_cast<unsigned long>(frames_per_buffer)
                                                      : paFramesPerBufferUnspecified,
                                paClipOff, callback, user);
    if (rc != paNoError)
    {
        ACE_ERROR((LM_ERROR, "%D Pa_OpenStream(%s) fail:%s\n", input ? "input" : "output", pa->GetErrorText(rc)));
        return nullptr;
    }
    rc = pa->StartStream(stream);
    if (rc != paNoError)
    {
        ACE_ERROR((LM_ERROR, "%D Pa_StartStream(%s) fail:%s\n", input ? "input" : "output", pa->GetErrorText(rc)));
        pa->CloseStream(stream);
        return nullptr;
    }
    if (const PaStreamInfo* opened = pa->GetStreamInfo(stream))
        ACE_DEBUG((LM_INFO, "%D audio %s open: %s, %d Hz, %d frames a buffer, latency %d ms\n", input ? "input" : "output",
                   info->name, sample_rate, frames_per_buffer,
                   static_cast<int>(1000 * (input ? opened->inputLatency : opened->outputLatency))));
    return stream;
}

bool CloseStream(PaStream* stream)
{
    const PortAudioLibrary* pa = PortAudio();  // loaded: the stream was opened through it
    std::lock_guard<std::mutex> lock(Lock());
    PaError rc = pa->CloseStream(stream);
    if (rc != paNoError)
    {
        ACE_ERROR((LM_ERROR, "%D Pa_CloseStream fail:%s\n", pa->GetErrorText(rc)));
        return false;
    }
    return true;
}

}  // namespace portaudio_host

AudioDeviceStream::AudioDeviceStream() : acquired_(portaudio_host::Acquire()) {}

AudioDeviceStream::~AudioDeviceStream()
{
    close();
    if (acquired_)
        portaudio_host::Release();
}

bool AudioDeviceStream::open(bool input, int bits, int channels, int sample_rate, int frames_per_buffer,
                             PaStreamCallback* callback, void* user)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!acquired_ || stream_ || channels < 1 || sample_rate < 1 || frames_per_buffer < 0)
        return false;
    int kept_bits = 16;
    const PaSampleFormat format = portaudio_host::SampleFormatOfBits(bits, &kept_bits);
    bits_ = kept_bits;
    channels_ = channels;
    stream_ = portaudio_host::OpenDefaultStream(input, channels, format, sample_rate, frames_per_buffer, callback,
                                                user);
    return stream_ != nullptr;
}

int AudioDeviceStream::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stream_)
        return -1;
    const bool closed = portaudio_host::CloseStream(stream_);
    stream_ = nullptr;
    return closed ? 0 : -2;
}
