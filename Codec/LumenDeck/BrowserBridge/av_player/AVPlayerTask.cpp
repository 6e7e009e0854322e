/*
 * Turns one stream into a single latest picture that callers copy at their own size. The source's
 * thread queues packets through realdata_callback, svc() feeds them to the decoder on a detached
 * thread, and the picture callbacks store the result in a ring of one slot that get_frame reads.
 * Each stored picture renews last_picture_ms_, and svc() ends when it is too old or stop() was
 * called. close() then takes the task out of the registry and gives up the thread's reference,
 * which may destroy the task.
 */
#include "AVPlayerTask.h"

#include <cstring>

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "IFrameSource.h"
#include "PictureLending.h"
#include "PictureOutput.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

AVPlayerTask::AVPlayerTask(PipelineFactory* factory, TaskOwner* owner, int protocol, const std::string& source_text,
                           int stream, Timings timings)
    : factory_(factory),
      owner_(owner),
      protocol_(protocol),
      source_text_(source_text),
      stream_(stream),
      timings_(timings)
{
    scaler_ = factory_->make<Ix_CodecSwscale>(clsid::kCodecSwscale);
}

AVPlayerTask::~AVPlayerTask() = default;

std::string AVPlayerTask::Key(int protocol, const std::string& source_text, int stream)
{
    return FormatString("%d_%s_%d", protocol, source_text.c_str(), stream);
}

int AVPlayerTask::start()
{
    last_picture_ms_ = MonotonicMs();
    // Taken before the thread exists, because a thread that ends quickly could otherwise reach the
    // release in close() first.
    add_ref();  // the thread's, given back in close()
    if (activate(THR_NEW_LWP | THR_DETACHED, 1) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerTask(%s) thread start fail\n", RedactUrl(source_text_).c_str()));
        // No thread means no close(), so its reference is given back here.
        release();
        return -1;
    }
    return 0;
}

void AVPlayerTask::stop()
{
    stop_requested_ = 1;
    packets_.wake();
}

int AVPlayerTask::svc()
{
    XComPtr<Ix_CodecStreamPlayer> stream_player = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    XComPtr<Ix_CodecStreamDecoder> decoder = factory_->make<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
    // The source text is always played as an RTSP URL; the key's protocol and stream only
    // tell tasks apart. The stream strategy stays the player's default.
    StreamOpenParam request;
    request.protocol = PROTOCOL_RTSP;
    request.url = source_text_;
    if (stream_player)
    {
        // Set before the stream starts, so that its first packets find the sink.
        stream_player->set_callback(this);
        int rc = stream_player->realdata_play(0, request);
        ACE_DEBUG((LM_INFO, "%D AVPlayerTask realdata_play(%s) ret:%d\n", RedactUrl(source_text_).c_str(), rc));
    }
    if (decoder)
    {
        decoder->set_callback(this);
        LendPicturesTo(decoder.get(), this);
    }

    last_picture_ms_ = MonotonicMs();
    bool first = true;
    while (!stop_requested_ && MonotonicMs() - last_picture_ms_ <= static_cast<uint64_t>(timings_.no_picture_ms))
    {
        QueuedPacket packet;
        if (!packets_.pop(&packet))
        {
            packets_.wait(kIdlePollMs);
            continue;
        }
        // A stream header in mid-stream opens the decoder again.
        if (first || packet.info.frame_type == 0)
        {
            // The first packet opens the decoder whatever its type, so a stream that begins
            // without a header is decoded too.
            first = false;
            const int codec = StreamCodecOf(packet);
            if (decoder)
                decoder->open_stream(0, 0, codec);
        }
        const int frame_type = packet.info.frame_type;
        // No-data packets are dropped without repeating a picture, so they do not keep the task
        // alive as they do in AVPlayerRecord.
        if (decoder && frame_type != kFrameAudio && frame_type != kFrameNoData)
            decoder->input_data(frame_type, 25, packet.data.data(), static_cast<int>(packet.data.size()),
                                packet.info.timestamp);
    }
    decoder.release();
    stream_player.release();
    packets_.clear();
    return 0;
}

int AVPlayerTask::close(u_long)
{
    ACE_DEBUG((LM_INFO, "%D AVPlayerTask::close(pro:%d stream:%d sn:%s)\n", protocol_, stream_,
               RedactUrl(source_text_).c_str()));
    // Called while the thread still holds its reference, so the task outlives this call even if
    // the registry drops its own.
    if (owner_)
        owner_->release_task(protocol_, source_text_, stream_, this);
    release();  // the thread's reference
    return 0;
}

int AVPlayerTask::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    if (!info || len < 0 || (len > 0 && !data) || stop_requested_)
        return 0;
    const bool key = info->frame_type == kFrameKey;
    bool started = false;
    // The decision gets the number of packets waiting and whether this one is a key frame. A
    // refused packet is not queued, and the source still gets 0.
    packets_.push_if(QueuedPacket::Copy(kind, data, len, *info),
                     [&](size_t waiting) { return overload_.admit(waiting, key, &started); });
    return 0;
}

int AVPlayerTask::decframe_callback(PicturePlanes* planes, PictureInfo* info)
{
    if (planes && info && ring_.store(*planes, info->width, info->height) > 0)
        last_picture_ms_ = MonotonicMs();
    return 0;
}

void AVPlayerTask::lent_picture_callback(const LentPicture& picture, const PictureInfo& info)
{
    if (ring_.store_lent(picture, info.width, info.height) > 0)
        last_picture_ms_ = MonotonicMs();
}

int AVPlayerTask::get_frame(int width, int height, char* destination, int* length)
{
    // A width or height of zero or less gives 0 bytes, so nothing is filled below. For 640 x 360
    // it is 230400 * 3 / 2 = 345600.
    const size_t bytes = static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 3 / 2;
    bool copied = false;
    ring_.read_newest([&](const PictureRing::View& picture) {
        copied = picture_output::Copy(picture, scaler_.get(), width, height, 0, destination, "AVPlayerTask") ==
                 kFrameCopied;
    });
    // Covers a copy that failed as well as a ring without a picture, so the caller's buffer does
    // not keep old contents.
    if (!copied && destination)
        std::memset(destination, kGrey, bytes);
    if (length)
        *length = static_cast<int>(bytes);
    return 0;
}
