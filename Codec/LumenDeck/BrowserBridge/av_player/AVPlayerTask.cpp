#include "AVPlayerTask.h"

#include <cstring>

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "IFrameSource.h"
#include "PictureOutput.h"
#include "PlayerThread.h"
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
    scaler_.reset(factory_->make<Ix_CodecSwscale>(clsid::kCodecSwscale));
}

AVPlayerTask::~AVPlayerTask() = default;

std::string AVPlayerTask::Key(int protocol, const std::string& source_text, int stream)
{
    return FormatString("%d_%s_%d", protocol, source_text.c_str(), stream);
}

int AVPlayerTask::start()
{
    // The thread's reference is given back in close().
    return StartPlayerThread(this, this, "AVPlayerTask(" + RedactUrl(source_text_) + ")");
}

void AVPlayerTask::stop()
{
    loop_.stop();
}

void AVPlayerTask::packet(QueuedPacket& packet)
{
    // A stream header in mid-stream opens the decoder again.
    if (!loop_.codec_chosen() || packet.info.frame_type == 0)
        loop_.open_codec(StreamCodecOf(packet));
    loop_.decode(packet, 25);
}

int AVPlayerTask::svc()
{
    XComPtr<Ix_CodecStreamPlayer> stream_player = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    loop_.open_decoder(factory_);
    // The source text is always played as an RTSP URL; the key's protocol and stream only
    // tell tasks apart. The stream strategy stays the player's default.
    StreamOpenParam request;
    request.protocol = PROTOCOL_RTSP;
    request.url = source_text_;
    if (stream_player)
    {
        stream_player->set_callback(this);
        int rc = stream_player->realdata_play(0, request);
        ACE_DEBUG((LM_INFO, "%D AVPlayerTask realdata_play(%s) ret:%d\n", RedactUrl(source_text_).c_str(), rc));
    }

    loop_.run(DecodeRules{timings_.no_picture_ms, 0, kIdlePollMs});  // no picture for, first wait, poll

    loop_.close_decoder();
    stream_player.release();
    loop_.packets().clear();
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
    if (!info || len < 0 || (len > 0 && !data) || loop_.stopping())
        return 0;
    loop_.queue_or_drop(kind, data, len, *info);
    return 0;
}

int AVPlayerTask::get_frame(int width, int height, char* destination, int* length)
{
    const size_t bytes = static_cast<size_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) * 3 / 2;
    LentPicture picture;
    const bool copied =
        loop_.ring().newest(&picture) &&
        picture_output::Copy(picture, &scaler_, width, height, 0, destination, "AVPlayerTask") == kFrameCopied;
    if (!copied && destination)
        std::memset(destination, kGrey, bytes);
    if (length)
        *length = static_cast<int>(bytes);
    return 0;
}
