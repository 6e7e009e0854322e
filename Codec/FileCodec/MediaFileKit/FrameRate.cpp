/*
 * Reduces a stream's rates to one whole number, with 25 for a null stream.
 */
#include "FrameRate.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

int WholeRate(AVRational r)
{
    // Truncates: 30000/1001 gives 29, an unset 0/1 gives 0.
    return r.den > 0 && r.num > 0 ? r.num / r.den : 0;
}

}  // namespace

int EffectiveFileFrameRate(const AVStream* stream)
{
    if (!stream)
        return 25;
    int fps = WholeRate(stream->r_frame_rate);
    if (fps > 49 || fps < 4)
        fps = WholeRate(stream->avg_frame_rate);
    if (fps > 49 || fps <= 4)
        fps = 25;
    return fps;
}
