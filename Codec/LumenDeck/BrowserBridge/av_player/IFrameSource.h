// What the frame port needs of the player registry: sessions named by id, each with a
// picture size the page asks for and a stream of decoded pictures.
#pragma once

#include <string>

#include "Utils/Platform.h"

// What get_session_kind answers for a session.
enum PlayerKind
{
    PLAYER_KIND_LIVE = 1,
    PLAYER_KIND_RECORD = 2,
    PLAYER_KIND_DOWNLOAD = 3,
};

// What real_frame (and a player's get_frame) answers.
enum FrameResult
{
    kFrameNoSession = -1,       // no such active session (or no player any more)
    kFrameBufferTooSmall = -2,  // the capacity is below the session's picture; nothing copied
    kFrameNoPicture = 0,        // no picture newer than *seq yet
    kFrameCopied = 1,           // a picture was copied and *seq advanced
};

class IFrameSource
{
public:
    virtual ~IFrameSource() {}
    // A PlayerKind; -1 for an unknown id.
    virtual int get_session_kind(std::string sessid) = 0;
    // Sets the picture size of the session; 0, or -1 without such a session.
    virtual int real_resize(std::string sessid, int width, int height) = 0;
    // Writes the session's current size into *width and *height and copies its next
    // picture (I420 when frame_type is 0, 4 bytes a pixel otherwise) into destination; a
    // FrameResult (any positive value counts as kFrameCopied).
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
