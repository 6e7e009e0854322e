// A media file played by a file-decode adapter plug-in chosen by a file id. The slot order is
// shared by every module; new operations may only be appended.
#pragma once

#include <cstdint>
#include <string>

#include "Codec/Ix_CodecFileDecoder.h"

class Ix_CodecFilePlayer : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_CodecFilePlayer)

    virtual int set_callback(ICodecSink* sink) = 0;
    // fid: 1 (or below 1) FFmpeg, 2 Hikvision, 3 Dahua, 9 H3C.
    virtual int open(std::string path, int fid) = 0;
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
