/*
 * Reads a key frame's headers without decoding any picture. One function runs the frame through
 * FFmpeg's extract_extradata bitstream filter, the other through the codec's parser. Each builds
 * its FFmpeg objects for the single call and frees them on the way out, so no state is kept
 * between calls.
 */
#include "ParameterSets.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
}

bool ExtractParameterSets(AVCodecID codec, const uint8_t* data, int size, std::vector<uint8_t>* sets)
{
    sets->clear();
    const AVBitStreamFilter* filter = av_bsf_get_by_name("extract_extradata");
    AVBSFContext* bsf = nullptr;
    if (!filter || !data || size <= 0 || av_bsf_alloc(filter, &bsf) < 0)
        return false;
    // The filter picks its parsing by codec id, so this must be set before av_bsf_init.
    bsf->par_in->codec_type = AVMEDIA_TYPE_VIDEO;
    bsf->par_in->codec_id = codec;
    AVPacket* packet = av_packet_alloc();
    bool found = false;
    if (packet && av_bsf_init(bsf) == 0 && av_new_packet(packet, size) == 0)
    {
        // The filter gets a copy in a padded, reference-counted packet, so the caller's bytes stay
        // untouched.
        std::memcpy(packet->data, data, static_cast<size_t>(size));
        // Sending moves the packet's contents into the filter and leaves it blank, so the same
        // packet can take the result.
        if (av_bsf_send_packet(bsf, packet) == 0 && av_bsf_receive_packet(bsf, packet) == 0)
        {
            size_t n = 0;
            const uint8_t* extradata = av_packet_get_side_data(packet, AV_PKT_DATA_NEW_EXTRADATA, &n);
            if (extradata && n > 0)
            {
                sets->assign(extradata, extradata + n);
                found = true;
            }
        }
    }
    av_packet_free(&packet);
    av_bsf_free(&bsf);
    return found;
}

bool PictureSizeOf(AVCodecID codec, const uint8_t* data, int size, int* width, int* height)
{
    AVCodecParserContext* parser = av_parser_init(codec);
    AVCodecContext* ctx = avcodec_alloc_context3(nullptr);
    bool found = false;
    if (parser && ctx && data && size > 0)
    {
        // Tells the parser that the input is one whole frame, so it need not wait for the next
        // start code to find the end.
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        uint8_t* out = nullptr;
        int out_size = 0;
        av_parser_parse2(parser, ctx, &out, &out_size, data, size, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (parser->width > 0 && parser->height > 0)
        {
            *width = parser->width;
            *height = parser->height;
            found = true;
        }
    }
    avcodec_free_context(&ctx);
    if (parser)
        av_parser_close(parser);
    return found;
}
