// What the live FLV stream opens with, learnt from the stream's own first packets: the codec
// from its StreamHeader1, and the parameter sets and picture size from its first key frame
// that carries them (or that follows a packet of parameter sets, as RTMP sources send them).
// Until then nothing can be decoded, so nothing is packed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Utils/AnnexB.h"
#include "Utils/CodecSink.h"

class LiveFlvOpening
{
public:
    // The size the header names when the parameter sets do not tell it.
    static const int kFallbackWidth = 704;
    static const int kFallbackHeight = 576;

    enum Step
    {
        kSkip,    // nothing to pack: the stream header, audio, keep-alives, frames before the opening
        kOpen,    // open the container (codec, sets and size below are known), then pack the packet
        kPack,    // pack the packet
        kRefuse,  // the header names a codec FLV does not carry (MPEG-4 Part 2): end the stream
    };

    LiveFlvOpening();

    // One delivered packet. For kOpen and kPack, *bytes and *size are what to pack: the packet,
    // or for an H.265 key frame (or the opening H.264 one) without parameter sets the stream's
    // sets followed by the packet (valid until the next call). H.265 in FLV has no sequence
    // header, so its key frames must carry them.
    Step take(const char* data, int len, const FrameInfo& info, const uint8_t** bytes, size_t* size);

    bool opened() const { return opened_; }
    bool refused() const { return refused_; }
    // Codec ids: the wire's (27 H.264, 173 H.265) and the packager's (28, 174).
    int wire_codec() const { return wire_codec_; }
    int packager_codec() const;
    // Annex-B parameter sets of the opening key frame (VPS, SPS, PPS), 4-byte start codes.
    const std::vector<uint8_t>& parameter_sets() const { return sets_.sets(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int fps() const { return fps_; }
    // Video packets left out before the opening.
    int skipped() const { return skipped_; }

private:
    void choose_codec(int wire_codec);
    void learn_size(const FrameInfo& info);

    bool first_ = true;
    bool opened_ = false;
    bool refused_ = false;
    int wire_codec_;
    ParameterSetCache sets_;
    std::vector<uint8_t> joined_;
    int width_ = kFallbackWidth;
    int height_ = kFallbackHeight;
    int fps_ = 25;
    int skipped_ = 0;
};
