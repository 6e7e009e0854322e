// A stream decoder that lends its pictures (MediaPipeline's): a sink that keeps pictures takes
// the decoder's packed I420 buffer by reference instead of copying it out of the planes that
// decframe_callback only borrows. Asked for on the decoder object by its interface id, so a
// decoder without it is simply not asked.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "DadiveR3/Ix_Object.h"
#include "Utils/CodecSink.h"

// A decoded I420 picture, laid out as decframe_callback's planes are (Y, then U at Y + w*h,
// then V at U + w*h/4). Its bytes stay as they are for as long as anyone holds the pointer;
// the decoder takes another buffer meanwhile.
using LentPicture = std::shared_ptr<const std::vector<uint8_t>>;

class ILentPictureSink
{
public:
    virtual ~ILentPictureSink() {}
    // One decoded picture, on the feeding thread; the sink may keep `picture`.
    virtual void lent_picture_callback(const LentPicture& picture, const PictureInfo& info) = 0;
};

class Ix_PictureLender : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_PictureLender)

    // From the next picture on, pictures go to `sink` by reference instead of to the
    // ICodecSink's decframe_callback; null gives them back to decframe_callback. 0.
    virtual int set_lent_picture_callback(ILentPictureSink* sink) = 0;
};
