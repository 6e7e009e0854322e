#include "PortAudioLibrary.h"

#include <mutex>
#include <string>

#include <ace/Log_Msg.h>

#include "Utils/Platform.h"

namespace {

template <class Fn>
bool Resolve(HMODULE module, const char* name, Fn* fn)
{
    *fn = reinterpret_cast<Fn>(os::GetProcAddress(module, name));
    if (!*fn)
        ACE_ERROR((LM_ERROR, "%D audio: %s has no %s\n", LUMENDECK_PORTAUDIO_LIBRARY, name));
    return *fn != nullptr;
}

bool Load(PortAudioLibrary* pa)
{
    std::string error;
    HMODULE module = os::LoadLibrary(LUMENDECK_PORTAUDIO_LIBRARY, &error);
    if (!module)
    {
        ACE_ERROR((LM_ERROR, "%D audio: cannot load %s: %s\n", LUMENDECK_PORTAUDIO_LIBRARY, error.c_str()));
        return false;
    }
    // The library stays loaded for the process: streams and their callback threads may
    // outlive any one object.
    return Resolve(module, "Pa_Initialize", &pa->Initialize) && Resolve(module, "Pa_Terminate", &pa->Terminate) &&
           Resolve(module, "Pa_GetErrorText", &pa->GetErrorText) &&
           Resolve(module, "Pa_GetDeviceCount", &pa->GetDeviceCount) &&
           Resolve(module, "Pa_GetDefaultInputDevice", &pa->GetDefaultInputDevice) &&
           Resolve(module, "Pa_GetDefaultOutputDevice", &pa->GetDefaultOutputDevice) &&
           Resolve(module, "Pa_GetDeviceInfo", &pa->GetDeviceInfo) &&
           Resolve(module, "Pa_OpenStream", &pa->OpenStream) && Resolve(module, "Pa_StartStream", &pa->StartStream) &&
           Resolve(module, "Pa_CloseStream", &pa->CloseStream) &&
           Resolve(module, "Pa_GetStreamInfo", &pa->GetStreamInfo);
}

}  // namespace

const PortAudioLibrary* PortAudio()
{
    static PortAudioLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] { loaded = Load(&library); });
    return loaded ? &library : nullptr;
}
