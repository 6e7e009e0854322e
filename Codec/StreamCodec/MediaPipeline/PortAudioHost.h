// PortAudio for the module's audio objects: the library (loaded on the first object, see
// PortAudioLibrary.h) is initialised while any of them lives, and its calls that are not
// thread-safe (initialisation, device queries, opening and closing streams) are made under one
// module-wide lock.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <portaudio.h>

namespace portaudio_host {

std::mutex& Lock();

// Pa_Initialize / Pa_Terminate, counted by PortAudio itself; Acquire is false (logged) when
// the library could not be loaded or could not start (Release must then not be called).
bool Acquire();
void Release();

// Appends the name of every device PortAudio knows (none without the library).
void AppendDeviceNames(std::vector<std::string>* names);

// The sample format of a sample size: bits are limited to 8..32 and rounded up to 8, 16, 24
// or 32; `*kept_bits` receives that size.
PaSampleFormat SampleFormatOfBits(int bits, int* kept_bits);

// Opens and starts a one-direction stream on the default input (`input`) or output device
// with its default low latency, clipping off; null when there is no such device ("%D Error:
// No default input device." or its output twin is logged) or PortAudio refuses.
PaStream* OpenDefaultStream(bool input, int channels, PaSampleFormat format, int sample_rate,
                            int frames_per_buffer, PaStreamCallback* callback, void* user);

// Closes (and so stops) a stream; false when PortAudio reports a failure.
bool CloseStream(PaStream* stream);

}  // namespace portaudio_host

// The PortAudio stream of one audio object: PortAudio is acquired for the object's life, and
// the stream is opened and closed under the object's own lock.
class AudioDeviceStream
{
public:
    AudioDeviceStream();
    ~AudioDeviceStream();

    AudioDeviceStream(const AudioDeviceStream&) = delete;
    AudioDeviceStream& operator=(const AudioDeviceStream&) = delete;

    // Opens and starts the default input (`input`) or output device; false when a stream is
    // open already, the arguments are no format or there is no such device.
    bool open(bool input, int bits, int channels, int sample_rate, int frames_per_buffer,
              PaStreamCallback* callback, void* user);
    // 0 when a stream was closed, -1 when none was open, -2 when PortAudio failed to close it
    // (it is forgotten all the same).
    int close();

    // The format of the last open (fixed while the stream runs, so callbacks may read it).
    int bits() const { return bits_; }
    int channels() const { return channels_; }

private:
    bool acquired_ = false;
    std::mutex mutex_;
    PaStream* stream_ = nullptr;
    int bits_ = 16;
    int channels_ = 1;
};
