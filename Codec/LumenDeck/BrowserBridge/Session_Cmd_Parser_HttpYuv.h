// The frame port's per-connection handler: an endless chunked response in which every
// chunk is one picture of a session behind a FrameChunkHeader.
#pragma once

#include <cstdint>
#include <string>

#include "ISession_Cmd_Parser.h"
#include "av_player/IFrameSource.h"

class AccessPolicy;
class FrameMemoryBudget;

class Session_Cmd_Parser_HttpYuv : public ISession_Cmd_Parser
{
public:
    enum
    {
        kMaxSide = 4000,
        kIdlePollMs = 16,
    };
    // The largest picture served: kMaxSide x kMaxSide at 4 bytes a pixel.
    static const int64_t kMaxPictureBytes = int64_t(kMaxSide) * kMaxSide * 4;

    // `budget` bounds the buffers of all connections together (null: no bound); `policy`
    // decides which pages may read pictures (none is checked without one).
    Session_Cmd_Parser_HttpYuv(IFrameSource* source, FrameMemoryBudget* budget, const AccessPolicy* policy = nullptr)
        : source_(source), budget_(budget), policy_(policy)
    {
    }

    int handle(ACE_SOCK_Stream* stream) override;

    // The query's width and height as served: above 4000 becomes 4000, 0 or less (or absent)
    // 16 (width) or 8 (height), then rounded down to a multiple of 8 or 4, so 1 to 7 give 0.
    static int ClampWidth(const std::string& text);
    static int ClampHeight(const std::string& text);
    // Picture bytes of a width x height picture, in 64 bits: 4 bytes a pixel for a non-zero
    // frame_type, I420 otherwise; -1 for a negative side or beyond kMaxPictureBytes.
    static int64_t PictureBytes(int64_t width, int64_t height, int frame_type);

private:
    IFrameSource* source_;
    FrameMemoryBudget* budget_;
    const AccessPolicy* policy_;
};
