// MediaPipeline's audio input: captures 16-bit PCM from the default input device, encodes it
// as G.711 A-law and hands each buffer to the sink (kind 0, frame type 10).
#pragma once

#include <string>
#include <vector>

#include "DadiveR3/Ix_Object.h"
#include "Utils/CodecSink.h"

// Codec code of G.711 A-law, passed by every caller of the audio objects.
enum { kAudioCodecG711A = 65543 };

class Ix_CodecStreamAudioInput : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecStreamAudioInput)

    virtual int set_callback(ICodecSink* sink) = 0;
    virtual int list_devices(std::vector<std::string>* names) = 0;
    virtual int open_stream(int codec, int bits, int channels, int sample_rate,
                            int frames_per_buffer) = 0;
    virtual int close_stream() = 0;
};
