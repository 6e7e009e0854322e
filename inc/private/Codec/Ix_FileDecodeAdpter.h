// What a file-decode adapter plug-in offers the file player (the name is spelled as the
// adapters register it). Same operations, order and results as Ix_CodecFileDecoder.
#pragma once

#include <cstdint>
#include <string>

#include "Codec/Ix_CodecFileDecoder.h"

class Ix_FileDecodeAdpter : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_FileDecodeAdpter)

    virtual int set_callback(ICodecSink* sink) = 0;
    virtual int open_file(std::string path) = 0;
    virtual int play(HWND window) = 0;
    virtual int pause() = 0;
    virtual int resume() = 0;
    virtual int fast() = 0;
    virtual int slow() = 0;
    virtual int set_speed(float speed) = 0;
    virtual int one_by_one() = 0;
    virtual int64_t get_playtime() = 0;
    virtual int get_pos() = 0;
    virtual int set_pos(int64_t ms) = 0;
    virtual int get_width() = 0;
    virtual int get_height() = 0;
    virtual int snap(std::string path) = 0;
    virtual int stop() = 0;
    virtual int close_file() = 0;
};
