/*
 * Sends one H.264 stream as FLV to a URL through libavformat. open builds the context, connects
 * and writes the stream header; input_data then wraps each packet and flushes it; close drops the
 * connection. A non-null context_ means open, and open calls close on every failure after setting
 * it, so no half-open state remains. A failed write leaves the context in place but blocks
 * input_data until a new open succeeds.
 */
#include "StreamPublisher.h"

#include <cstring>

#include <ace/Log_Msg.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "DefaultParameterSets.h"
#include "Utils/TextUtils.h"

// close keeps packet_ for reuse by the next open, so it is freed here.
StreamPublisher::~StreamPublisher()
{
    close();
    av_packet_free(&packet_);
}

int StreamPublisher::open(const std::string& url)
{
    close();
    logged_url_ = RedactUrl(url);
    // The fixed name makes the guess FLV whatever the URL looks like, since a stream URL need not
    // end in a file extension.
    const AVOutputFormat* format = av_guess_format(nullptr, "rtmp.flv", "h264");
    AVFormatContext* context = nullptr;
    if (!format || avformat_alloc_output_context2(&context, format, nullptr, url.c_str()) < 0 || !context)
        return -1;
    context_ = context;
    AVStream* stream = avformat_new_stream(context, nullptr);
    if (!stream)
    {
        close();
        return -1;
    }
    stream->r_frame_rate = AVRational{1, 25};
    AVCodecParameters* par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_H264;
    par->width = 1920;
    par->height = 1080;
    par->bit_rate = 2097152;
    int sets_size = 0;
    const uint8_t* sets = DefaultParameterSets(&sets_size);
    // FFmpeg requires zeroed padding after the extradata and frees it together with the stream,
    // hence av_mallocz.
    par->extradata = static_cast<uint8_t*>(av_mallocz(static_cast<size_t>(sets_size) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata)
    {
        close();
        return -1;
    }
    std::memcpy(par->extradata, sets, static_cast<size_t>(sets_size));
    par->extradata_size = sets_size;
    context->max_analyze_duration = 200000;
    context->max_delay = 1000000;

    int rc = avio_open2(&context->pb, url.c_str(), AVIO_FLAG_READ_WRITE, nullptr, nullptr);
    if (rc < 0)
    {
        last_write_result_ = rc;
        ACE_ERROR((LM_ERROR, "%D avio_open2 [err:%d] :%s fail \n", rc, logged_url_.c_str()));
        close();
        return -1;
    }
    av_dump_format(context, 0, logged_url_.c_str(), 1);
    rc = avformat_write_header(context, nullptr);
    avio_flush(context->pb);
    if (rc < 0)
    {
        // Packets after a refused header would reach a muxer that never started.
        last_write_result_ = rc;
        ACE_ERROR((LM_ERROR, "%D StreamPublisher: the stream header failed [err:%d] (%s)\n", rc, logged_url_.c_str()));
        close();
        return -1;
    }
    last_write_result_ = 0;
    ACE_DEBUG((LM_INFO, "%D StreamPublisher::open_stream (%s)\n", logged_url_.c_str()));
    return 0;
}

int StreamPublisher::input_data(const char* data, int len, int frame_type, int64_t timestamp)
{
    if (!context_ || last_write_result_ < 0)
        return -1;
    if (len <= 0 || !data || frame_type == 0)
        return 0;
    if (!packet_)
        packet_ = av_packet_alloc();
    // A failed allocation loses only this packet: last_write_result_ is not touched, so the next
    // one is tried.
    if (!packet_ || av_new_packet(packet_, len) < 0)
        return -1;
    std::memcpy(packet_->data, data, static_cast<size_t>(len));
    packet_->pts = timestamp;  // milliseconds: the FLV time base
    packet_->dts = timestamp;
    // One picture at 25 fps: 1000 / 25 = 40 ms.
    packet_->duration = 40;
    packet_->flags = frame_type == 1 ? AV_PKT_FLAG_KEY : 0;
    packet_->stream_index = 0;
    const int rc = av_interleaved_write_frame(context_, packet_);
    av_packet_unref(packet_);
    if (rc >= 0)
        avio_flush(context_->pb);  // a live stream: every packet leaves at once
    last_write_result_ = rc;
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D av_interleaved_write_frame [err:%d] :%s fail \n", rc, logged_url_.c_str()));
        return -1;
    }
    return 0;
}

void StreamPublisher::close()
{
    if (!context_)
        return;
    // avformat_free_context does not close the I/O context that open created, so it must go first,
    // while context_ still holds the pointer.
    if (context_->pb)
        avio_closep(&context_->pb);  // no trailer: the connection just ends
    avformat_free_context(context_);
    context_ = nullptr;
}
