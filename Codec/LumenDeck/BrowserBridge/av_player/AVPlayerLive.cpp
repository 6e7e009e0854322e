#include "AVPlayerLive.h"

#include <cstring>
#include <ctime>

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "IFrameSource.h"
#include "PictureOutput.h"
#include "PlayerThread.h"
#include "Utils/Configure.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

// Numbers the raw dumps of the process; the first is 1.
std::atomic<int> g_dump_counter{0};

}  // namespace

AVPlayerLive::AVPlayerLive(PipelineFactory* factory, PlayerOwner* owner, Timings timings)
    : factory_(factory), owner_(owner), timings_(timings)
{
    scaler_.reset(factory_->make<Ix_CodecSwscale>(clsid::kCodecSwscale));
}

AVPlayerLive::~AVPlayerLive()
{
    if (dump_)
        std::fclose(dump_);
}

int AVPlayerLive::real_play(StreamOpenParam request, std::string* sessid)
{
    sessid_ = sessid ? *sessid : std::string();
    who_ = "AVPlayerLive(" + sessid_ + ")";
    request_ = request;
    return StartPlayerThread(this, this, who());
}

int AVPlayerLive::real_stop(std::string)
{
    loop_.stop();
    return 0;
}

int AVPlayerLive::real_ptz_control(std::string, int command, int stop_flag, int index, int speed, std::vector<int>)
{
    Guard guard(mutex_);
    ptz_command_ = command;
    ptz_stop_flag_ = stop_flag;
    ptz_index_ = index;
    ptz_speed_ = speed;
    ptz_values_.clear();
    ptz_pending_ = 1;
    return 0;
}

void AVPlayerLive::open_dump()
{
    if (Configure::instance()->get_int("DEBUG", "enable", 0) == 0)
        return;
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%04d%02d%02d%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    const std::string name = FormatString("%s/tmp/%s_%d.es", InstallRoot().c_str(), stamp, ++g_dump_counter);
    MakeDirs(name);
    dump_ = std::fopen(name.c_str(), "wb");
    if (!dump_)
        ACE_ERROR((LM_ERROR, "%D raw dump %s cannot be opened\n", name.c_str()));
}

int AVPlayerLive::ChooseCodec(const QueuedPacket& first)
{
    return StreamCodecOf(first);
}

void AVPlayerLive::packet(QueuedPacket& packet)
{
    if (ptz_pending_)
    {
        int command, stop_flag, index, speed;
        std::vector<int> values;
        {
            Guard guard(mutex_);
            command = ptz_command_;
            stop_flag = ptz_stop_flag_;
            index = ptz_index_;
            speed = ptz_speed_;
            values = ptz_values_;
            ptz_pending_ = 0;
        }
        if (stream_player_)
            stream_player_->ptz_control(command, stop_flag, index, speed, values);
    }
    if (!loop_.codec_chosen())
    {
        const int codec = ChooseCodec(packet);
        int rc = loop_.open_codec(codec);
        ACE_DEBUG((LM_INFO, "%D AVPlayerLive(%s) open_stream(codec:%d) ret:%d\n", sessid_.c_str(), codec, rc));
    }
    if (dump_ && packet.info.frame_type != 0)
        std::fwrite(packet.data.data(), 1, packet.data.size(), dump_);
    loop_.decode(packet, packet.info.frame_rate);
}

int AVPlayerLive::svc()
{
    stream_player_ = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    loop_.open_decoder(factory_);
    open_dump();

    // A stream its source refused never delivers: the session ends at once, not 8 s later.
    bool refused = false;
    if (stream_player_)
    {
        // Every live stream goes through the child stream process.
        stream_player_->set_stream_strategy(STREAM_STRATEGY_ALL);
        stream_player_->set_callback(this);
        int rc = stream_player_->realdata_play(0, request_);
        ACE_DEBUG((LM_INFO, "%D AVPlayerLive::realdata_play(sessid:%s pro:%d ip:%s port:%d ch:%d stream:%d sn:%s url:%s) ret:%d\n",
                   sessid_.c_str(), request_.protocol, RedactUrlsInText(request_.ipaddr).c_str(), request_.port,
                   request_.channel, request_.stream, RedactUrlsInText(request_.chann_sn).c_str(),
                   RedactUrl(request_.url).c_str(), rc));
        refused = rc < 0;
        if (refused)
            ACE_ERROR((LM_ERROR, "%D AVPlayerLive(%s) the stream was refused, the session ends\n", sessid_.c_str()));
    }
    else
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerLive(%s): no stream player, the session ends\n", sessid_.c_str()));
    }

    if (refused)
        loop_.stop();
    // no picture for, first wait, poll, and a burst decoded whole before the next pause
    loop_.run(DecodeRules{timings_.no_picture_ms, kPollMs, kPollMs, true});

    ACE_DEBUG((LM_INFO, "%D AVPLAYER::instance()->real_stop(%s)\n", sessid_.c_str()));
    if (owner_)
        owner_->real_stop(sessid_);
    os::Sleep(timings_.end_wait_ms);
    if (dump_)
    {
        std::fclose(dump_);
        dump_ = nullptr;
    }
    // Releasing the stream player ends the stream and the source's threads.
    loop_.close_decoder();
    stream_player_.release();
    loop_.packets().clear();
    return 0;
}

int AVPlayerLive::close(u_long)
{
    ACE_DEBUG((LM_INFO, "%D AVPlayerLive::close(pro:%d stream:%d sn:%s)\n", request_.protocol, request_.stream,
               RedactUrlsInText(request_.chann_sn).c_str()));
    release();  // the thread's reference; the last one destroys the player
    return 0;
}

int AVPlayerLive::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    if (!info || len < 0 || (len > 0 && !data))
        return 0;
    if (loop_.queue_or_drop(kind, data, len, *info))
        ACE_DEBUG((LM_INFO, "%D AVPlayerLive(%s) queue full, dropping up to the next key frame\n", sessid_.c_str()));
    return 0;
}

void AVPlayerLive::picture(int number, const PictureInfo& info)
{
    LogPicture(who(), number, info);
}

void AVPlayerLive::wait_frame(int seq, int timeout_ms)
{
    loop_.ring().wait_after(seq, timeout_ms);
}

int AVPlayerLive::get_reader_frame(int width, int height, char* destination, int* seq, int frame_type,
                                   LentPicture* shared)
{
    return picture_output::CopyNext(loop_.ring(), &scaler_, width, height, frame_type, destination, seq, who(), shared);
}

int AVPlayerLive::real_snap(std::string, std::string file_path, std::vector<unsigned char>* jpeg)
{
    return picture_output::SnapshotNewest(loop_.ring(), file_path, jpeg, who());
}

size_t AVPlayerLive::queued_packets()
{
    return loop_.packets().size();
}

int AVPlayerLive::frame_count()
{
    return loop_.ring().count();
}
