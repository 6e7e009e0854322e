// What the frame port needs of the player sessions: a session named by id, looked up once when
// a frame connection starts, and then its pictures at the size the page asks for.
#pragma once

#include <memory>
#include <string>

#include "Codec/LentPicture.h"

// What get_session_kind answers for a session.
enum PlayerKind
{
    PLAYER_KIND_LIVE = 1,
    PLAYER_KIND_RECORD = 2,
    PLAYER_KIND_DOWNLOAD = 3,
};

// What a frame reader's next (and a player's get_frame) answers.
enum FrameResult
{
    kFrameNoSession = -1,       // no such active session (or no player any more)
    kFrameBufferTooSmall = -2,  // the capacity is below the session's picture; nothing copied
    kFrameNoPicture = 0,        // no picture newer than *seq yet
    kFrameCopied = 1,           // a picture was copied and *seq advanced
};

// One frame connection's hold on its session, taken when the connection starts: every picture
// is read through it without looking the session up again. A session that is stopped or
// forgotten meanwhile answers kFrameNoSession from then on.
class FrameReader
{
public:
    virtual ~FrameReader() {}
    // The size this connection asks for (also set as the session's size, which changes no
    // other connection). The reader is served at it until real_resize sets a new size for the
    // session, which it then follows and keeps; before start it is served the session's size.
    virtual void start(int width, int height) = 0;
    // Writes the size served into *width and *height and copies the next picture after *seq
    // (I420 when frame_type is 0, 4 bytes a pixel otherwise) into destination, or, when it is
    // served as it is and `shared` is given, hands it out by reference in *shared; a
    // FrameResult (any positive value counts as kFrameCopied).
    virtual int next(int* seq, int* width, int* height, char* destination, int capacity, int frame_type,
                     LentPicture* shared) = 0;
    // Waits at most timeout_ms for a picture after seq; returns at once when one is ready.
    virtual void wait(int seq, int timeout_ms) = 0;
    // For the header of the picture just served: a recorded session's length and playback
    // position; 0 and 0 for every other session.
    virtual void record_values(int* length, int* pos) = 0;
};

class IFrameSource
{
public:
    virtual ~IFrameSource() {}
    // The reader of a frame connection on session `sessid`; null when there is no such session.
    virtual std::unique_ptr<FrameReader> open_reader(const std::string& sessid) = 0;
};
