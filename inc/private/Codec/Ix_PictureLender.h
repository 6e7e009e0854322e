// A stream decoder that lends its pictures (MediaPipeline's): a sink that keeps pictures takes
// each one by reference, as the decoder's own frame, instead of copying it out of the planes
// that decframe_callback only borrows. Asked for on the decoder object by its interface id, so
// a decoder without it is simply not asked.
#pragma once

#include "Codec/LentPicture.h"
#include "DadiveR3/Ix_Object.h"

class ILentPictureSink
{
public:
    virtual ~ILentPictureSink() {}
    // One decoded picture, on the feeding thread; the sink may keep `picture`.
    virtual void lent_picture_callback(const LentPicture& picture) = 0;
};

class Ix_PictureLender : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_PictureLender)

    // From the next picture on, pictures go to `sink` by reference instead of to the
    // ICodecSink's decframe_callback; null gives them back to decframe_callback. 0.
    virtual int set_lent_picture_callback(ILentPictureSink* sink) = 0;
};
