// A frame source served by another plug-in, named by class id in [TEST] frame_source.
// Test benches use it to feed the frame port without the player registry; the operations
// mean what IFrameSource's mean.
#pragma once

#include "DadiveR3/Ix_Object.h"

class Ix_FrameSource : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_FrameSource)

    virtual int get_session_kind(const char* sessid) = 0;
    virtual int real_resize(const char* sessid, int width, int height) = 0;
    virtual int real_frame(const char* sessid, int* seq, int* width, int* height, char* destination,
                           int capacity, int frame_type) = 0;
    virtual int record_get_length(const char* sessid, int* length) = 0;
    virtual int record_get_pos(const char* sessid, int* pos) = 0;
};
