// MediaPipeline's audio output: decodes G.711 A-law packets into a 64 KiB PCM buffer that is
// played on the default output device.
#pragma once

#include <cstdint>

#include "Codec/Ix_CodecStreamAudioInput.h"
#include "DadiveR3/Ix_Object.h"

class Ix_CodecStreamAudioOutput : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamAudioOutput)

    virtual int open_stream(int codec, int bits, int channels, int sample_rate,
                            int frames_per_buffer) = 0;
    // -1 when the decoded packet would not fit into the buffer (the packet is dropped).
    virtual int input_data(int reserved, const char* data, int len, int64_t timestamp) = 0;
    virtual int close_stream() = 0;
};
