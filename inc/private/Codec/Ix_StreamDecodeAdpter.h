// A device plug-in's decode adapter: a thin wrapper of one port of the vendor's player SDK.
// The name is spelled as the plug-ins register it. No component of the system creates one;
// the slot order is shared by every module, so new operations may only ever be appended.
#pragma once

#include <string>

#include "DadiveR3/Ix_Object.h"

class Ix_StreamDecodeAdpter : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_StreamDecodeAdpter)

    virtual int set_callback(int value) = 0;
    virtual int set_stream_mode(int mode) = 0;
    virtual int open_stream(const char* header, int header_len, int buffer_size) = 0;
    virtual int play(void* window) = 0;
    virtual int input_data(int reserved1, const char* data, int len, int reserved2, int reserved3) = 0;
    virtual int reset_buffer(int type) = 0;
    virtual int reserved_text(std::string text) = 0;
    virtual int reserved_call() = 0;
    virtual int fast() = 0;
    virtual int slow() = 0;
    virtual int stop() = 0;
    virtual int close_stream() = 0;
    virtual int get_last_error(int* code, int reserved) = 0;
};
