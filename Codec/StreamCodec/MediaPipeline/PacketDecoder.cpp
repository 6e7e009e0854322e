#include "PacketDecoder.h"

#include <cstring>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "FfmpegLock.h"
#include "Utils/LogThrottle.h"
#include "Utils/WireCodec.h"

namespace {

const int kPictureToolThreads = 5;

// A broken stream fails on every packet: the first errors are logged, then every 100th.
constexpr LogThrottle kErrorLog(10, 100);

}  // namespace

PacketDecoder::~PacketDecoder()
{
    close();
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

int PacketDecoder::open(int codec_id, int threads)
{
    close();  // reopening must not leak (or keep decoding with) the old context
    const AVCodec* codec = avcodec_find_decoder(wirecodec::FfmpegCodecOf(codec_id));
    if (!codec)
        return AVERROR_DECODER_NOT_FOUND;
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context)
        return AVERROR(ENOMEM);
    // Every picture leaves as soon as its packet is decoded.
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    AVDictionary* options = nullptr;
    av_dict_set_int(&options, "threads", threads, 0);
    const int rc = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (rc < 0)
    {
        avcodec_free_context(&context);
        return rc;
    }
    if (!frame_)
        frame_ = av_frame_alloc();
    if (!packet_)
        packet_ = av_packet_alloc();
    if (!frame_ || !packet_)
    {
        avcodec_free_context(&context);
        return AVERROR(ENOMEM);
    }
    context_ = context;
    return 0;
}

int PacketDecoder::open_for_picture_tools()
{
    const int rc = open(kWireCodecH264, kPictureToolThreads);
    if (rc < 0)
    {
        ACE_ERROR((LM_ERROR, "%D PacketDecoder: the H.264 decoder does not open [err:%d]\n", rc));
        return -1;
    }
    decoded_ = 0;
    errors_ = 0;
    return 0;
}

int PacketDecoder::decode(const char* data, int len, int64_t timestamp, const PictureFn& picture)
{
    if (!context_)
        return -1;
    if (!data || len <= 0)
        return 0;
    padded_.resize(static_cast<size_t>(len) + AV_INPUT_BUFFER_PADDING_SIZE);
    std::memcpy(padded_.data(), data, static_cast<size_t>(len));
    std::memset(padded_.data() + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    av_packet_unref(packet_);
    packet_->data = padded_.data();
    packet_->size = len;
    packet_->pts = timestamp;
    packet_->dts = timestamp;

    bool declined = false;
    for (;;)
    {
        const int rc = avcodec_send_packet(context_, packet_);
        if (rc == AVERROR(EAGAIN))
        {
            // Pictures from earlier packets are still waiting: take them, then send again.
            if (receive(picture, &declined) < 0)
                return -1;
            if (declined)
            {
                // The taker is done for this call; without taking pictures the decoder takes
                // no packet, so the rest of the waiting pictures are dropped to let it in.
                while (avcodec_receive_frame(context_, frame_) == 0)
                    av_frame_unref(frame_);
                declined = false;
            }
            continue;
        }
        if (rc < 0)
        {
            log_error();
            av_packet_unref(packet_);
            return -1;
        }
        break;
    }
    av_packet_unref(packet_);
    return receive(picture, &declined);
}

int PacketDecoder::flush(const PictureFn& picture)
{
    if (!context_)
        return -1;
    bool declined = false;
    int rc = 0;
    for (;;)
    {
        // The end of the stream makes the decoder give up the pictures it holds back; pictures
        // a declining taker left waiting come out first.
        const int sent = avcodec_send_packet(context_, nullptr);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF)
        {
            log_error();
            rc = -1;
            break;
        }
        rc = receive(picture, &declined);
        if (sent != AVERROR(EAGAIN) || rc < 0 || declined)
            break;
    }
    avcodec_flush_buffers(context_);  // drops what is left and takes packets again
    return rc;
}

int PacketDecoder::receive(const PictureFn& picture, bool* declined)
{
    for (;;)
    {
        const int rc = avcodec_receive_frame(context_, frame_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return 0;
        if (rc < 0)
        {
            log_error();
            return -1;
        }
        ++decoded_;
        const bool more = picture(frame_);
        av_frame_unref(frame_);
        if (!more)
        {
            *declined = true;
            return 0;
        }
    }
}

void PacketDecoder::log_error()
{
    if (kErrorLog(++errors_))
        ACE_ERROR((LM_ERROR, "%D Error while decoding frame %d\n", decoded_));
}

void PacketDecoder::close()
{
    if (!context_)
        return;
    ACE_Guard<ACE_Thread_Mutex> guard(FfmpegLock());
    avcodec_free_context(&context_);
}
