#include "StreamTranscoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include "FfmpegLock.h"
#include "ModuleSettings.h"
#include "Utils/PathUtils.h"

namespace {

int ClampToInt(int64_t v)
{
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(v, 0), INT_MAX));
}

// The picture sizes libx264 encodes in 4:2:0: both sides even, at most 16384. It is never
// asked for another: libx264 refuses it inside x264_encoder_open and leaks its copy of the
// settings' strings on that path (166 bytes each time, out of reach of its caller).
bool X264TakesSize(int width, int height)
{
    const int kMaxSide = 16384;
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width % 2 == 0 && height % 2 == 0;
}

}  // namespace

StreamTranscoder::~StreamTranscoder()
{
    close();
    av_frame_free(&scaled_);
    av_packet_free(&packet_);
}

std::string StreamTranscoder::OverlayFontPath()
{
    const std::string configured = MediaPipelineTextSetting("overlay_font");
    if (!configured.empty())
        return configured;
    return PathAppend(InstallRoot(), "fonts/simkai.ttf");
}

int StreamTranscoder::open(const TranscodeConfig* config)
{
    if (!config)
        return -1;
    close();
    passthrough_ = config->passthrough != 0;
    input_ = config->input;
    output_ = config->output;
    set_up_ = false;
    encoder_failed_ = false;
    encoded_ = 0;
    if (passthrough_)
        return 0;
    if (output_.fps < 1 || output_.gop < 1 || output_.width < 0 || output_.height < 0)
    {
        ACE_ERROR((LM_ERROR, "%D StreamTranscoder: unusable output settings (%dx%d, fps %d, gop %d)\n",
                   output_.width, output_.height, output_.fps, output_.gop));
        return -1;
    }
    if (decoder_.open_for_picture_tools() != 0)
        return -1;
    if (!packet_)
        packet_ = av_packet_alloc();
    if (!packet_)
        return -1;
    opened_at_ = std::chrono::steady_clock::now();
    return 0;
}

void StreamTranscoder::set_overlay(int x, int y, const std::string& text, double font_scale, const int colour[4])
{
    overlay_.x = x;
    overlay_.y = y;
    overlay_.text = text;
    overlay_.font_scale = font_scale;
    for (int i = 0; i < 4; ++i)
        overlay_.colour[i] = colour ? colour[i] : 0;
    if (text_)
        text_->set_size(font_scale * 100.0, 0.5, 0.2);
}

int StreamTranscoder::transcode(int frame_type, const char* data, int len, int64_t timestamp, int* out_frame_type,
                                char* out, int out_size, int* out_len)
{
    if (out_len)
        *out_len = 0;
    if (passthrough_)
    {
        if (out_frame_type)
            *out_frame_type = frame_type;
        if (len <= 0 || !data)
            return 0;
        if (!out || len > out_size)
        {
            ACE_ERROR((LM_ERROR, "%D StreamTranscoder: a packet of %d bytes does not fit %d bytes\n", len, out_size));
            return -1;
        }
        std::memcpy(out, data, static_cast<size_t>(len));
        if (out_len)
            *out_len = len;
        return 0;
    }
    if (len <= 0 || !data)
        return 0;
    if (!decoder_.is_open() || encoder_failed_)
        return -1;

    int result = 0;
    const int rc = decoder_.decode(data, len, timestamp, [&](const AVFrame* picture) {
        if (!set_up_ && set_up(picture) < 0)
        {
            result = -1;
            return false;
        }
        // Pictures of any layout: the scaler converts them to the encoder's 4:2:0.
        if (!used(decoder_.decoded()))
            return true;
        const int encoded = encode(picture, out_frame_type, out, out_size, out_len);
        if (encoded < 0)
            result = -1;
        return encoded == 0;  // one packet a call: the rest of this packet is not decoded
    });
    return rc < 0 ? -1 : result;
}

int StreamTranscoder::set_up(const AVFrame* picture)
{
    out_width_ = output_.width > 0 && output_.height > 0 ? output_.width : picture->width;
    out_height_ = output_.width > 0 && output_.height > 0 ? output_.height : picture->height;
    set_up_ = true;

    bool ok = X264TakesSize(out_width_, out_height_);
    if (!ok)
        ACE_ERROR((LM_ERROR, "%D StreamTranscoder: no H.264 encoding at %dx%d (both sides even, at most 16384)\n",
                   out_width_, out_height_));
    if (ok && !scaled_)
        scaled_ = av_frame_alloc();
    const AVCodec* codec = ok ? avcodec_find_encoder(AV_CODEC_ID_H264) : nullptr;
    encoder_ = codec ? avcodec_alloc_context3(codec) : nullptr;
    ok = ok && scaled_ && encoder_;
    if (ok)
    {
        av_frame_unref(scaled_);
        scaled_->format = AV_PIX_FMT_YUV420P;
        scaled_->width = out_width_;
        scaled_->height = out_height_;
        ok = av_frame_get_buffer(scaled_, 0) == 0;
    }
    if (ok)
    {
        AVCodecContext* c = encoder_;
        c->width = out_width_;
        c->height = out_height_;
        c->time_base = AVRational{1, output_.fps};
        c->framerate = AVRational{output_.fps, 1};
        c->pix_fmt = AV_PIX_FMT_YUV420P;
        c->gop_size = output_.gop;
        c->max_b_frames = 0;
        c->bit_rate = output_.bit_rate;
        c->rc_min_rate = output_.min_rate;
        c->rc_max_rate = output_.max_rate;
        c->bit_rate_tolerance = output_.rate_tolerance;
        c->rc_buffer_size = ClampToInt(static_cast<int64_t>(output_.bit_rate) * 8);
        c->rc_initial_buffer_occupancy = ClampToInt(static_cast<int64_t>(c->rc_buffer_size) * 6 / 8);
        c->qmin = output_.qmin;
        c->qmax = output_.qmax;
        c->qcompress = 0.5f;
        av_opt_set(c->priv_data, "preset", output_.preset.c_str(), 0);
        av_opt_set(c->priv_data, "tune", output_.tune.c_str(), 0);
        ACE_Guard<ACE_Thread_Mutex> guard(FfmpegLock());
        ok = avcodec_open2(c, codec, nullptr) == 0;
    }
    if (!ok)
    {
        ACE_ERROR((LM_ERROR, "%D avcodec_open2(encodec_ctx_, encodec_,NULL) fail.\n"));
        free_encoder();
        encoder_failed_ = true;  // no later picture tries again
        return -1;
    }
    return 0;
}

bool StreamTranscoder::used(int decoded)
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - opened_at_);
    const double seconds = elapsed.count() < 1 ? 1.0 : static_cast<double>(elapsed.count());
    const double measured = std::min(25.0, std::max(5.0, decoded / seconds));
    int step = static_cast<int>(measured / output_.fps);
    if (step < 1)
        step = 1;
    return decoded % step == 0;
}

int StreamTranscoder::encode(const AVFrame* picture, int* out_frame_type, char* out, int out_size, int* out_len)
{
    // The scaler's context is rebuilt whenever the decoded size or format changes.
    if (av_frame_make_writable(scaled_) < 0 || !scaler_.scale(*picture, scaled_))
        return -1;
    if (!overlay_.text.empty() && !font_failed_)
        draw_overlay();

    // One step of the 1/fps time base per picture.
    scaled_->pts = encoded_++;
    scaled_->pict_type = (encoded_ - 1) % output_.gop == 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_P;
    int rc = avcodec_send_frame(encoder_, scaled_);
    if (rc < 0)
        return -1;
    int placed = 0;
    while ((rc = avcodec_receive_packet(encoder_, packet_)) == 0)
    {
        if (placed == 0)
        {
            if (!out || packet_->size > out_size)
            {
                ACE_ERROR((LM_ERROR, "%D StreamTranscoder: a packet of %d bytes does not fit %d bytes\n",
                           packet_->size, out_size));
                placed = -1;
            }
            else
            {
                std::memcpy(out, packet_->data, static_cast<size_t>(packet_->size));
                if (out_len)
                    *out_len = packet_->size;
                if (out_frame_type)
                    *out_frame_type = (packet_->flags & AV_PKT_FLAG_KEY) ? 1 : 2;
                placed = 1;
            }
        }
        av_packet_unref(packet_);
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF)
        return -1;
    return placed;
}

void StreamTranscoder::draw_overlay()
{
    if (!text_)
    {
        const std::string font = OverlayFontPath();
        text_.reset(new TextOverlay(font));
        if (!text_->ok())
        {
            ACE_ERROR((LM_ERROR, "%D StreamTranscoder: the overlay font (%s) does not open; pictures go out without text\n",
                       font.c_str()));
            text_.reset();
            font_failed_ = true;
            return;
        }
        text_->set_size(overlay_.font_scale * 100.0, 0.5, 0.2);
    }
    const int colour[3] = {overlay_.colour[0], overlay_.colour[1], overlay_.colour[2]};
    if (!text_->draw(scaled_->data, scaled_->linesize, out_width_, out_height_, overlay_.text, overlay_.x, overlay_.y,
                     colour))
        font_failed_ = true;  // logged; later pictures go out without text
}

void StreamTranscoder::free_encoder()
{
    if (encoder_)
        avcodec_free_context(&encoder_);
}

void StreamTranscoder::close()
{
    ACE_Guard<ACE_Thread_Mutex> guard(FfmpegLock());
    free_encoder();
    guard.release();
    decoder_.close();  // takes the lock itself
}
