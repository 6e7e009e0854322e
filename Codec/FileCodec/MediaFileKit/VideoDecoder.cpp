/*
 * Turns compressed frames into I420 pictures for a sink. open_dec finds the codec and opens a
 * context, either a fresh one or the one set_context prepared from a demuxer, so set_context has
 * to come first. input_data and flush both push into FFmpeg, drain the pictures that are ready and
 * pass each to deliver, which scales it into picture_ and calls the sink on the caller's thread.
 * Allocating, opening and freeing contexts is guarded by the module-wide FFmpeg lock where noted
 * in the code; decoding runs outside it.
 */
#include "VideoDecoder.h"

#include <cstring>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include "FfmpegLock.h"
#include "SWSScaler.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "Utils/WireCodec.h"

namespace {

// Growth step of the packet buffer, and also the spare room behind each frame, which covers
// FFmpeg's input padding.
const size_t kBufferStep = 1024;

AVCodecID CodecOf(int id)
{
    if (const wirecodec::Row* row = wirecodec::FindRow(id))
        return row->ffmpeg;
    // An id without a row in the wire table is taken as an FFmpeg codec number as it is.
    return static_cast<AVCodecID>(id);
}

bool AnnexBExtradata(const AVCodecContext* ctx)
{
    const uint8_t* d = ctx->extradata;
    // Accepts both start codes, 00 00 01 and 00 00 00 01.
    return ctx->extradata_size >= 4 && d[0] == 0 && d[1] == 0 && (d[2] == 1 || (d[2] == 0 && d[3] == 1));
}

}  // namespace

VideoDecoder::VideoDecoder() : codec_id_(kWireCodecH264), packet_(av_packet_alloc()) {}

VideoDecoder::~VideoDecoder()
{
    {
        ACE_Guard<ACE_Thread_Mutex> guard(MediaFileKitFfmpegLock());
        avcodec_free_context(&context_);
    }
    av_frame_free(&frame_);
    av_packet_free(&packet_);
}

void VideoDecoder::set_context(AVCodecContext* ctx)
{
    if (!ctx)
        return;
    // Going through AVCodecParameters copies the stream's settings, so ctx stays the caller's and
    // may go away afterwards.
    AVCodecParameters* par = avcodec_parameters_alloc();
    if (!par || avcodec_parameters_from_context(par, ctx) < 0)
    {
        avcodec_parameters_free(&par);
        return;
    }
    if (par->extradata_size > 0 && !AnnexBExtradata(ctx))
    {
        av_freep(&par->extradata);
        par->extradata_size = 0;
    }
    ACE_Guard<ACE_Thread_Mutex> guard(MediaFileKitFfmpegLock());
    avcodec_free_context(&context_);
    context_ = avcodec_alloc_context3(codec_);
    if (context_ && avcodec_parameters_to_context(context_, par) == 0)
        context_supplied_ = true;
    avcodec_parameters_free(&par);
}

int VideoDecoder::open_context()
{
    // Sizes set before opening go into the context; open_dec zeroes the members afterwards so that
    // the first picture decides the output size.
    context_->width = width_;
    context_->height = height_;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "threads", "5", AV_DICT_DONT_OVERWRITE);
    ACE_Guard<ACE_Thread_Mutex> guard(MediaFileKitFfmpegLock());
    const int rc = avcodec_open2(context_, codec_, &options);
    av_dict_free(&options);
    return rc;
}

int VideoDecoder::open_dec(int codec_id)
{
    codec_id_ = codec_id;
    codec_ = avcodec_find_decoder(CodecOf(codec_id));
    if (!frame_)
        frame_ = av_frame_alloc();
    if (!codec_)
        return -1;
    if (!context_)
        context_ = avcodec_alloc_context3(codec_);
    if (!context_ || open_context() < 0)
    {
        // A context that does not open is replaced by a blank one for a second try, which gives up
        // the parameters from set_context.
        context_supplied_ = false;
        {
            // The inner scope matters: open_context takes this same lock, and ACE_Thread_Mutex is
            // not recursive, so holding it until then would deadlock.
            ACE_Guard<ACE_Thread_Mutex> guard(MediaFileKitFfmpegLock());
            avcodec_free_context(&context_);
        }
        context_ = avcodec_alloc_context3(codec_);
        if (!context_ || open_context() < 0)
        {
            status_ = -1;
            return -1;
        }
    }
    os::DebugOutput(FormatString("threads-auto thread_count:%d\n", context_->thread_count).c_str());
    width_ = 0;
    height_ = 0;
    status_ = 0;
    return 0;
}

int VideoDecoder::close_dec()
{
    // A context prepared by set_context survives closing; the destructor or the next set_context
    // frees it.
    if (!context_ || context_supplied_)
        return 0;
    ACE_Guard<ACE_Thread_Mutex> guard(MediaFileKitFfmpegLock());
    avcodec_free_context(&context_);
    return 0;
}

int VideoDecoder::get_last_yuv(char*, int, int&, int&)
{
    return 0;
}

int VideoDecoder::input_data(int, char* data, int len, int64_t ts)
{
    if (status_ != 0 || !codec_ || !context_ || !avcodec_is_open(context_) || codec_id_ == kWireCodecVc1Old)
        return -1;
    if (len < 1 || !data)
        return 0;
    const size_t need = static_cast<size_t>(len) + kBufferStep;
    // Rounds up to whole steps: a frame of 1000 bytes needs 2024 and gets 2048. The buffer never
    // shrinks, so later frames of similar size reuse it.
    if (packet_buffer_.size() < need)
        packet_buffer_.resize((need + kBufferStep - 1) / kBufferStep * kBufferStep);
    std::memcpy(packet_buffer_.data(), data, static_cast<size_t>(len));
    // FFmpeg's bit readers may read past the end of the data, so the padding must exist and be
    // zero, not left over from a longer frame.
    std::memset(packet_buffer_.data() + len, 0, AV_INPUT_BUFFER_PADDING_SIZE);

    packet_->data = packet_buffer_.data();
    packet_->size = len;
    packet_->pts = ts;
    int rc = avcodec_send_packet(context_, packet_);
    // The packet only borrowed packet_buffer_, and a later resize could leave this pointer
    // dangling.
    packet_->data = nullptr;
    packet_->size = 0;
    if (rc < 0 && rc != AVERROR(EAGAIN))
    {
        ACE_ERROR((LM_ERROR, "%D Error while decoding frame %d\n", pictures_));
        return -1;
    }
    // One input can yield no picture or several, so this drains until the decoder asks for more
    // input.
    while ((rc = avcodec_receive_frame(context_, frame_)) == 0)
    {
        deliver(frame_, frame_->pts != AV_NOPTS_VALUE ? frame_->pts : ts);
        av_frame_unref(frame_);
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF ? 0 : -1;
}

int VideoDecoder::flush()
{
    if (status_ != 0 || !context_ || !avcodec_is_open(context_))
        return -1;
    // A null packet marks the end of the stream and makes the decoder release what it holds back.
    if (avcodec_send_packet(context_, nullptr) == 0)
    {
        while (avcodec_receive_frame(context_, frame_) == 0)
        {
            deliver(frame_, frame_->pts);
            av_frame_unref(frame_);
        }
    }
    // After draining, the decoder refuses input until its buffers are flushed.
    avcodec_flush_buffers(context_);
    return 0;
}

void VideoDecoder::deliver(AVFrame* frame, int64_t ts)
{
    ++pictures_;
    if (width_ <= 0 || height_ <= 0)
    {
        width_ = context_->width;
        height_ = context_->height;
        picture_.assign(static_cast<size_t>(width_) * height_ * 2, 0);
    }
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    // A change of source format or size in mid-stream gets a new scaler, while the output keeps
    // its size.
    if (!scaler_ || scaler_->src_format() != format || scaler_->src_width() != frame->width ||
        scaler_->src_height() != frame->height)
        scaler_ = SWSScaler::ForFormats(format, frame->width, frame->height, AV_PIX_FMT_YUV420P, width_, height_, 0);
    int out_len = 0;
    if (scaler_->convert(frame, picture_.data(), out_len) != 0 || !sink_)
        return;
    const size_t luma = static_cast<size_t>(width_) * height_;
    auto* y = reinterpret_cast<uint8_t*>(picture_.data());
    // The planes lie back to back: at 320x240 U starts at 76800 and V at 96000. The next picture
    // overwrites them, so a sink that keeps pixels must copy them.
    PicturePlanes planes = {y, y + luma, y + luma + luma / 4, nullptr};
    DecodedPictureInfo info;
    std::memset(&info, 0, sizeof(info));
    info.width = width_;
    info.height = height_;
    info.timestamp = ts;
    sink_->decframe_callback(&planes, reinterpret_cast<PictureInfo*>(&info));
}
