// PortAudio for the module's audio objects: the library is initialised while any of them
// lives, and its calls that are not thread-safe (initialisation, device queries, opening and
// closing streams) are made under one module-wide lock.
#pragma once

#include <mutex>

#include <portaudio.h>

namespace portaudio_host {

std::mutex& Lock();

// Pa_Initialize / Pa_Terminate, counted by PortAudio itself; Acquire is false when the
// library could not start (Release must then not be called).
bool Acquire();
void Release();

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
