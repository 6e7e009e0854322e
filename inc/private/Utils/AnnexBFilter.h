// Length-prefixed H.264/H.265 (MP4, FLV, Matroska) to Annex B with FFmpeg's own bitstream
// filters, made on first need for one video stream. Header-only: only the FFmpeg-using
// deliverables include it.
#pragma once

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
}

class AnnexBFilter
{
public:
    AnnexBFilter() = default;
    ~AnnexBFilter() { av_bsf_free(&bsf_); }
    AnnexBFilter(const AnnexBFilter&) = delete;
    AnnexBFilter& operator=(const AnnexBFilter&) = delete;

    // The filter of a codec: VP9 superframes, H.264 and H.265 to Annex B, the configuration
    // (VOL header) in front of MPEG-4 Part 2 key frames; null for the others, which are handed
    // out as they are.
    static const char* FilterNameOf(AVCodecID codec)
    {
        switch (codec)
        {
        case AV_CODEC_ID_VP9:
            return "vp9_superframe";
        case AV_CODEC_ID_MPEG4:
            return "dump_extra";
        case AV_CODEC_ID_H264:
            return "h264_mp4toannexb";
        case AV_CODEC_ID_HEVC:
            return "hevc_mp4toannexb";
        default:
            return nullptr;
        }
    }

    static bool StartsWithStartCode(const AVPacket* p)
    {
        const uint8_t* d = p->data;
        return p->size >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
    }

    // Converts `packet` of `stream` in place; false when the filter refused it (drop it then).
    // A packet that already begins with a start code, and a codec without a filter, pass as
    // they are; MPEG-4 Part 2 always begins with one and always goes through its filter.
    bool convert(const AVStream* stream, AVPacket* packet)
    {
        if (stream->codecpar->codec_id != AV_CODEC_ID_MPEG4 && StartsWithStartCode(packet))
            return true;
        if (!bsf_ && !tried_)
        {
            tried_ = true;
            const char* name = FilterNameOf(stream->codecpar->codec_id);
            const AVBitStreamFilter* filter = name ? av_bsf_get_by_name(name) : nullptr;
            if (filter && av_bsf_alloc(filter, &bsf_) == 0)
            {
                avcodec_parameters_copy(bsf_->par_in, stream->codecpar);
                bsf_->time_base_in = stream->time_base;
                if (av_bsf_init(bsf_) < 0)
                    av_bsf_free(&bsf_);
            }
        }
        if (!bsf_)
            return true;
        if (av_bsf_send_packet(bsf_, packet) < 0)
        {
            av_packet_unref(packet);
            return false;
        }
        return av_bsf_receive_packet(bsf_, packet) == 0;
    }

    // After a seek: nothing of the old position stays in the filter.
    void flush()
    {
        if (bsf_)
            av_bsf_flush(bsf_);
    }

    // Back to "made on first need" (for the next stream).
    void reset()
    {
        av_bsf_free(&bsf_);
        tried_ = false;
    }

private:
    AVBSFContext* bsf_ = nullptr;
    bool tried_ = false;
};
