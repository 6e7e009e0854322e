// The frame port's side of the session map: a frame connection takes its session's player and
// shared state once, when it starts, and reads every picture through them; real_resize sets
// the size every connection of the session follows.
#pragma once

#include <memory>
#include <string>

#include "IFrameSource.h"

class AVPlayerProxy;

class SessionFrames : public IFrameSource
{
public:
    explicit SessionFrames(AVPlayerProxy& map) : map_(map) {}

    // Null for an unknown id. A session whose player was detached still gets a reader, whose
    // first picture answers kFrameNoSession.
    std::unique_ptr<FrameReader> open_reader(const std::string& sessid) override;
    // Sets the picture size of the session, which every frame connection follows from then
    // on; 0, or -1 without such a session (a session that no longer plays still takes it).
    int real_resize(std::string sessid, int width, int height);

private:
    AVPlayerProxy& map_;
};
