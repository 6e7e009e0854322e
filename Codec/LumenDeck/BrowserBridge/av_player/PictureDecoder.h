// Where a player meets MediaPipeline's decoder, and nowhere else: the decoder is made, opened
// for a codec, fed packets and released here, and its pictures arrive here, into the player's
// ring (by reference where the decoder lends them, else copied from the planes it lends for
// the call).
#pragma once

#include <functional>

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_PictureLender.h"
#include "DadiveR3/XComPtr.h"
#include "PictureRing.h"
#include "PipelineFactory.h"
#include "QueuedPacket.h"
#include "Utils/CodecSink.h"

class PictureDecoder : public ICodecSink, public ILentPictureSink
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
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override;
    void lent_picture_callback(const LentPicture& picture, const PictureInfo& info) override;

private:
    void stored(int number, const PictureInfo& info);

    PictureRing& ring_;
    Arrived arrived_;
    XComPtr<Ix_CodecStreamDecoder> decoder_;
};
