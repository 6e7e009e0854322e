// Where a player meets MediaPipeline's decoder, and nowhere else: the decoder is made, opened
// for a codec, fed packets and released here, and its pictures arrive here, lent, into the
// player's ring (a decoder that only lends planes for the call has them copied once on the way,
// by KeptPictureSink).
#pragma once

#include <functional>

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_PictureLender.h"
#include "Codec/PictureSinkAdapters.h"
#include "DadiveR3/XComPtr.h"
#include "PictureRing.h"
#include "PipelineFactory.h"
#include "QueuedPacket.h"
#include "Utils/CodecSink.h"

class PictureDecoder : public ILentPictureSink
{
public:
    // Called after each picture the ring took, with its number (the ring's count after it).
    typedef std::function<void(int number, const PictureInfo& info)> Arrived;

    PictureDecoder(PictureRing& ring, Arrived arrived) : ring_(ring), arrived_(std::move(arrived)) {}

    // Makes the decoder and takes its pictures; false when the factory has none.
    bool make(PipelineFactory* factory);
    // Opens the decoder for `codec`: its result, -1 without a decoder.
    int open_stream(int codec);
    // Decodes a packet; audio and keep-alive packets carry nothing for a video decoder.
    void feed(const QueuedPacket& packet, int frame_rate);
    // Releases the decoder (no picture arrives after it).
    void release();

    // The pictures of the decoder (on the feeding thread).
    void lent_picture_callback(const LentPicture& picture) override;
    // Where a decoder that does not lend its pictures hands them over.
    ICodecSink* borrowed_sink() { return &kept_; }

private:
    PictureRing& ring_;
    Arrived arrived_;
    KeptPictureSink kept_{this};
    XComPtr<Ix_CodecStreamDecoder> decoder_;
};
