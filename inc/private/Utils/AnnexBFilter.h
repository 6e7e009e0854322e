// Length-prefixed H.264/H.265 (MP4, FLV, Matroska) to Annex B with FFmpeg's own bitstream
// filters, made on first need for one video stream. Header-only: only the FFmpeg-using
// deliverables include it.
#pragma once

#include <cerrno>
#include <cstdint>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/packet.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

class AnnexBFilter
{
public:
    AnnexBFilter() = default;
    ~AnnexBFilter()
    {
        av_bsf_free(&bsf_);
        av_packet_free(&spare_);
    }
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

    // Converts `packet` of `stream` in place; false when the filter refused it or holds it
    // for the next one (drop it then). A codec without a filter passes as it is.
    //
    // A packet's first bytes cannot say whether it is length-prefixed: a four-byte length of
    // 256 to 511 begins 00 00 01, a length of 1 is 00 00 00 01. The stream can: FFmpeg's filter
    // reads the stream's extradata and converts only a stream whose extradata is a decoder
    // configuration record (avcC, hvcC); an Annex B stream (Annex B extradata or none: MPEG-TS,
    // raw files) comes out of it unchanged. So every packet goes through the filter, and a
    // packet that it cannot read as length-prefixed is taken as it is when it begins with
    // 00 00 00 01 (Annex B samples in a length-prefixed file).
    bool convert(const AVStream* stream, AVPacket* packet)
    {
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
        const bool may_be_annexb = BeginsWithStartCode(packet);
        if (may_be_annexb && (spare_ || (spare_ = av_packet_alloc())))
            av_packet_ref(spare_, packet);
        if (av_bsf_send_packet(bsf_, packet) < 0)
        {
            av_packet_unref(packet);
            return take_spare(packet, may_be_annexb);
        }
        const int rc = av_bsf_receive_packet(bsf_, packet);
        const bool refused = rc < 0 && rc != AVERROR(EAGAIN);
        return take_spare(packet, may_be_annexb && refused) || rc == 0;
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
    static bool BeginsWithStartCode(const AVPacket* p)
    {
        const uint8_t* d = p->data;
        return p->size > 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1;
    }

    // Gives `packet` (left blank by the filter) the packet as it came when `use`, and true;
    // otherwise lets the reference go, and false.
    bool take_spare(AVPacket* packet, bool use)
    {
        if (use && spare_ && spare_->data)
        {
            av_packet_move_ref(packet, spare_);
            return true;
        }
        if (spare_)
            av_packet_unref(spare_);
        return false;
    }

    AVBSFContext* bsf_ = nullptr;
    AVPacket* spare_ = nullptr;  // a reference to the packet the filter is reading
    bool tried_ = false;
};
