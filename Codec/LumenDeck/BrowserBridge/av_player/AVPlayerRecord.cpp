#include "AVPlayerRecord.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "PictureOutput.h"
#include "PlayerThread.h"
#include "RecordDaySheet.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

typedef ACE_Guard<ACE_Thread_Mutex> Guard;

}  // namespace

AVPlayerRecord::AVPlayerRecord(PipelineFactory* factory, PlayerOwner* owner, QueryClientMaker query_client,
                               Timings timings)
    : factory_(factory), owner_(owner), query_client_(std::move(query_client)), timings_(timings)
{
    scaler_.reset(factory_->make<Ix_CodecSwscale>(clsid::kCodecSwscale));
}

AVPlayerRecord::~AVPlayerRecord() = default;

int AVPlayerRecord::record_query(StreamOpenParam request, RecordQueryParam condition, std::string* sheet, int*)
{
    if (condition.start_time.size() < record_times::kMinTimeText ||
        condition.end_time.size() < record_times::kMinTimeText)
        return -1;
    std::unique_ptr<RecordQueryClient> client = query_client_ ? query_client_() : nullptr;
    if (!client)
        return -1;
    std::vector<RecordFileInfo> records;
    const int rc = client->query_record(request, condition, &records);
    if (rc < 0)
        return rc;
    std::string built;
    if (record_times::BuildDaySheet(condition, records, &built) != 0)
        return -1;
    // Appended, not assigned, so text the caller already has in *sheet stays in front. The sheet
    // is built in a local string first, which keeps half a result out of *sheet when building
    // fails.
    if (sheet)
        *sheet += built;
    return rc;
}

int AVPlayerRecord::record_play(StreamOpenParam request, RecordQueryParam condition, std::string* sessid, int*)
{
    sessid_ = sessid ? *sessid : std::string();
    who_ = "AVPlayerRecord(" + sessid_ + ")";
    request_ = request;
    condition_ = condition;
    range_start_s_ = record_times::ParseTimeText(condition.start_time);
    return StartPlayerThread(this, this, who());
}

int AVPlayerRecord::record_stop(std::string)
{
    loop_.stop();
    return 0;
}

int AVPlayerRecord::record_pause(std::string)
{
    // Only the flag is set here; the player's thread tells the stream player in wait_while_paused,
    // so that calls on it stay on one thread.
    paused_ = 1;
    return 0;
}

int AVPlayerRecord::record_resume(std::string)
{
    paused_ = 0;
    loop_.packets().wake();
    return 0;
}

int AVPlayerRecord::record_get_length(std::string, int* length)
{
    // The source's answer is stored as it comes, so a negative length is turned into 0 here.
    if (length)
        *length = length_ < 0 ? 0 : length_.load();
    return 0;
}

int AVPlayerRecord::record_set_pos(std::string, int pos)
{
    // One slot, where a negative value means nothing is pending. Setting 30 and then 50 before the
    // next packet sends only 50 to the stream player.
    pending_pos_ = pos;
    return 0;
}

int AVPlayerRecord::record_get_pos(std::string, int* pos)
{
    if (pos)
        *pos = position_ < 0 ? 0 : position_.load();
    return 0;
}

int AVPlayerRecord::record_set_abstime(std::string, std::string abstime)
{
    Guard guard(mutex_);
    // Replaces a text the thread has not yet taken. An empty text asks for nothing, as
    // process_packet skips it.
    pending_abstime_ = abstime;
    return 0;
}

int AVPlayerRecord::record_get_abstime(std::string, std::string* abstime)
{
    std::string text;
    // Until the first packet is taken the text stays empty, and the call still returns 0.
    if (has_current_time_)
    {
        const int64_t seconds = record_times::PlaybackSeconds(current_time_, range_start_s_);
        if (seconds >= 0)
            text = record_times::FormatLocalTime(seconds);
    }
    Guard guard(mutex_);
    abstime_text_ = text;
    if (abstime)
        *abstime = text;
    return 0;
}

int AVPlayerRecord::real_snap(std::string, std::string file_path, std::vector<unsigned char>* jpeg)
{
    return picture_output::SnapshotNewest(loop_.ring(), file_path, jpeg, who());
}

int AVPlayerRecord::get_reader_frame(int width, int height, char* destination, int* seq, int frame_type,
                                     LentPicture* shared)
{
    return picture_output::CopyNext(loop_.ring(), &scaler_, width, height, frame_type, destination, seq, who(), shared);
}

void AVPlayerRecord::wait_frame(int seq, int timeout_ms)
{
    loop_.ring().wait_after(seq, timeout_ms);
}

int AVPlayerRecord::repeat_last_picture()
{
    return loop_.repeat_newest() == 0 ? -1 : 0;
}

void AVPlayerRecord::before_packet()
{
    if (!paused_)
        return;
    Ix_CodecStreamPlayer* stream_player = stream_player_.get();
    int passes = 0;
    while (!loop_.stopping() && paused_)
    {
        if (passes++ == 0 && stream_player)
            stream_player->record_pause();
        os::Sleep(kPausePollMs);
    }
    if (passes == 0)
        return;
    if (stream_player)
        stream_player->record_resume();
    // However long the pause was, the stream has its full time again to show a picture.
    loop_.restart_picture_clock();
    ACE_DEBUG((LM_INFO, "%D AVPlayerRecord(%s) resumed after %d pause passes\n", sessid_.c_str(), passes));
}

void AVPlayerRecord::packet(QueuedPacket& packet)
{
    std::string abstime;
    {
        Guard guard(mutex_);
        abstime.swap(pending_abstime_);
    }
    current_time_ = packet.info.timestamp;
    has_current_time_ = true;
    position_ = record_times::PlaybackPositionMs(packet.info.timestamp, range_start_s_);

    Ix_CodecStreamPlayer* stream_player = stream_player_.get();
    if (!abstime.empty() && stream_player)
    {
        int rc = stream_player->record_set_abstime(abstime);
        ACE_DEBUG((LM_INFO, "%D AVPlayerRecord(%s) record_set_abstime(%s) ret:%d\n", sessid_.c_str(),
                   EscapeForLog(abstime).c_str(), rc));
    }
    const int pos = pending_pos_.exchange(-1);
    if (pos >= 0 && stream_player)
    {
        int rc = stream_player->record_setpos(pos);
        ACE_DEBUG((LM_INFO, "%D AVPlayerRecord(%s) record_setpos(%d) ret:%d\n", sessid_.c_str(), pos, rc));
    }
    const int frame_type = packet.info.frame_type;
    if (frame_type == kFrameNoData)
    {
        repeat_last_picture();
        return;
    }
    if (decoded_ % kLengthEvery == 0 && stream_player)
        length_ = stream_player->record_getlength();
    ++decoded_;
    if (!loop_.codec_chosen())
    {
        const int codec = StreamCodecOf(packet);
        int rc = loop_.open_codec(codec);
        ACE_DEBUG((LM_INFO, "%D AVPlayerRecord(%s) open_stream(codec:%d) ret:%d\n", sessid_.c_str(), codec, rc));
    }
    loop_.decode(packet, 25);
}

int AVPlayerRecord::svc()
{
    stream_player_ = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    loop_.open_decoder(factory_);
    // A range its source refused never delivers: the session ends at once, not 8 s later.
    bool refused = false;
    if (stream_player_)
    {
        // Recorded video is routed like every stream of the service.
        stream_player_->set_stream_strategy(STREAM_STRATEGY_ALL);
        stream_player_->set_callback(this);
        int rc = stream_player_->record_play(0, request_, condition_);
        ACE_DEBUG((LM_INFO,
                   "%D AVPlayerRecord::record_play(sessid:%s pro:%d ip:%s port:%d ch:%d sn:%s url:%s %s - %s) ret:%d\n",
                   sessid_.c_str(), request_.protocol, RedactUrlsInText(request_.ipaddr).c_str(), request_.port,
                   request_.channel, RedactUrlsInText(request_.chann_sn).c_str(), RedactUrl(request_.url).c_str(),
                   EscapeForLog(condition_.start_time).c_str(), EscapeForLog(condition_.end_time).c_str(), rc));
        refused = rc < 0;
        if (refused)
            ACE_ERROR((LM_ERROR, "%D AVPlayerRecord(%s) the stream was refused, the session ends\n", sessid_.c_str()));
    }
    else
    {
        ACE_ERROR((LM_ERROR, "%D AVPlayerRecord(%s): no stream player, the session ends\n", sessid_.c_str()));
    }
    if (refused)
        loop_.stop();
    loop_.run(DecodeRules{timings_.no_picture_ms, kPollMs, kPollMs});  // no picture for, first wait, poll

    ACE_DEBUG((LM_INFO, "%D AVPLAYER::instance()->record_stop(%s)\n", sessid_.c_str()));
    if (owner_)
        owner_->record_stop(sessid_);
    os::Sleep(timings_.end_wait_ms);
    // Releasing the stream player ends the stream and the source's threads.
    loop_.close_decoder();
    stream_player_.release();
    loop_.packets().clear();
    return 0;
}

// ACE calls this on the player's thread after svc() has returned. The log line reads members, so
// it has to come before release(), after which the object may be gone.
int AVPlayerRecord::close(u_long)
{
    ACE_DEBUG((LM_INFO, "%D AVPlayerRecord::close(pro:%d stream:%d sn:%s)\n", request_.protocol, request_.stream,
               RedactUrlsInText(request_.chann_sn).c_str()));
    release();  // the thread's reference; the last one destroys the player
    return 0;
}

int AVPlayerRecord::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    if (!info || len < 0 || (len > 0 && !data) || loop_.stopping())
        return 0;
    const int frame_type = info->frame_type;
    if (frame_type == kFrameKey)
        ++key_frames_;
    // Nothing before the first key frame can be decoded.
    if (key_frames_ == 0 && frame_type == kFrameOther)
        return 0;
    if (frame_type == kFrameNoData && paused_)
    {
        repeat_last_picture();
        return 0;
    }
    // The wait on the source's thread sets the pace of playback.
    os::Sleep(static_cast<unsigned>(timings_.pace_ms));
    loop_.queue(kind, data, len, *info);
    return 0;
}

void AVPlayerRecord::picture(int number, const PictureInfo& info)
{
    LogPicture(who(), number, info);
}
