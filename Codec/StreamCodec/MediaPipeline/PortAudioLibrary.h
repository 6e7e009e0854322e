// PortAudio's calls, resolved from libportaudio.so.2 on first use rather than linked: the
// library brings ALSA, JACK and Berkeley DB, which every child stream process would map at its
// start although only the talkback's audio objects ever open a sound device.
#pragma once

#include <portaudio.h>

// One member per call the module makes, typed by PortAudio's own prototypes.
struct PortAudioLibrary
{
    decltype(&Pa_Initialize) Initialize;
    decltype(&Pa_Terminate) Terminate;
    decltype(&Pa_GetErrorText) GetErrorText;
    decltype(&Pa_GetDeviceCount) GetDeviceCount;
    decltype(&Pa_GetDefaultInputDevice) GetDefaultInputDevice;
    decltype(&Pa_GetDefaultOutputDevice) GetDefaultOutputDevice;
    decltype(&Pa_GetDeviceInfo) GetDeviceInfo;
    decltype(&Pa_OpenStream) OpenStream;
    decltype(&Pa_StartStream) StartStream;
    decltype(&Pa_CloseStream) CloseStream;
    decltype(&Pa_GetStreamInfo) GetStreamInfo;
};

// The file loaded (with the system's library search).
#define LUMENDECK_PORTAUDIO_LIBRARY "libportaudio.so.2"

// The calls, loaded on the first call and kept for the process; null when the library or one
// of its calls is missing (logged once).
const PortAudioLibrary* PortAudio();
