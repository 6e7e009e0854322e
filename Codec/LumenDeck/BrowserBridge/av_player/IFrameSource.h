// What the frame port needs of the player registry: sessions named by id, each with a
// picture size the page asks for and a stream of decoded pictures.
#pragma once

#include <string>

#include "Utils/Platform.h"

class IFrameSource
{
public:
    virtual ~IFrameSource() {}
    // 1 live, 2 recorded video, 3 download; -1 for an unknown id.
    virtual int get_session_kind(std::string sessid) = 0;
    // Sets the picture size of the session; 0, or -1 without such a session.
    virtual int real_resize(std::string sessid, int width, int height) = 0;
    // Writes the session's current size into *width and *height and copies its next
    // picture (I420 when frame_type is 0, 4 bytes a pixel otherwise) into destination.
    // -1 no such active session, -2 capacity below the picture (nothing copied), 0 no new
    // picture yet, positive when a picture was copied and *seq advanced.
    virtual int real_frame(std::string sessid, int* seq, int* width, int* height, char* destination,
                           int capacity, int frame_type) = 0;
    // Recorded sessions: the recording's length and the playback position.
    virtual int record_get_length(std::string sessid, int* length) = 0;
    virtual int record_get_pos(std::string sessid, int* pos) = 0;
    // Waits at most timeout_ms for a picture after *seq to be ready; returns at once when
    // one is. Sources that cannot tell simply wait.
    virtual void wait_frame(std::string sessid, int seq, int timeout_ms)
    {
        (void)sessid;
        (void)seq;
        os::Sleep(static_cast<unsigned>(timeout_ms));
    }
};
