// Annex-B helpers: NAL units of H.264 and H.265 streams and their parameter sets. Cameras often
// announce their parameter sets only in the session description (or in a packet of their own),
// while every consumer of a stream opens its decoder from the codec id alone; the RTSP source
// therefore keeps the latest parameter sets and puts them in front of every key frame that
// arrives without them, and the live FLV stream opens its container with them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct NalUnit
{
    const uint8_t* begin;  // first byte of the start code
    size_t size;           // start code and payload
    int type;              // codec-specific NAL unit type
};

// Splits an Annex-B buffer (3- or 4-byte start codes) into NAL units; wire_codec is 27 (H.264)
// or 173 (H.265). Bytes before the first start code are ignored.
std::vector<NalUnit> SplitAnnexB(int wire_codec, const uint8_t* data, size_t size);

// True for VPS (H.265), SPS and PPS.
bool IsParameterSetNal(int wire_codec, int type);
// True for the SPS, the one a decoder cannot start without.
bool IsSequenceParameterSetNal(int wire_codec, int type);

// Latest parameter sets of one stream, kept in Annex-B form.
class ParameterSetCache
{
public:
    explicit ParameterSetCache(int wire_codec) : codec_(wire_codec) {}

    // Seeds the cache from codec extradata when it is in Annex-B form (what the RTSP source
    // builds from the session description); other forms are ignored.
    void seed(const uint8_t* extradata, size_t size);

    // Takes the parameter sets of a packet into the cache (a packet with an SPS replaces the
    // whole set, so a resolution change never mixes old and new sets) and returns the bytes to
    // deliver: the packet itself, or for a key frame without an SPS the cached sets followed by
    // the packet. `out` is only used in the second case; the result points to the bytes.
    const uint8_t* prepare(const uint8_t* data, size_t size, bool key_frame,
                           std::vector<uint8_t>* out, size_t* out_size);

    const std::vector<uint8_t>& sets() const { return sets_; }

private:
    void take(const std::vector<NalUnit>& nals);

    int codec_;
    std::vector<uint8_t> sets_;
};
