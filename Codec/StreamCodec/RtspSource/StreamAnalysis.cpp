#include "StreamAnalysis.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "Utils/WireCodec.h"

bool NeedsStreamAnalysis(const AVFormatContext* input)
{
    if (!input)
        return true;
    for (unsigned i = 0; i < input->nb_streams; ++i)
    {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO)
            continue;
        return wirecodec::WireIdOf(par->codec_id) < 0 || !par->extradata || par->extradata_size <= 0;
    }
    return true;
}
