#include "Cx_CodecStreamPlayer.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include "ModuleSettings.h"
#include "StreamRouting.h"
#include "StreamSourceLoader.h"
#include "Utils/TextUtils.h"

namespace {

const wchar_t* const kSourceFolder = L"/private/Codec/StreamCodec/StreamAdapter";
const float kMinSpeed = 0.125f;
const float kMaxSpeed = 16.0f;

}  // namespace

Cx_CodecStreamPlayer::Cx_CodecStreamPlayer()
    : stream_strategy_(MediaPipelineSetting("stream_strategy", STREAM_STRATEGY_ALL)), callback_(this)
{
}

Cx_CodecStreamPlayer::~Cx_CodecStreamPlayer()
{
    if (dump_)
        std::fclose(dump_);
    // The source ends its threads when released, before the callback member goes away.
    source_.release();
    parameters_.clear();
}

int Cx_CodecStreamPlayer::set_stream_strategy(int strategy)
{
    stream_strategy_ = strategy;
    return 0;
}

int Cx_CodecStreamPlayer::set_callback(ICodecSink* sink)
{
    callback_.set_sink(sink);
    return 0;
}

int Cx_CodecStreamPlayer::set_parameter(std::string key, std::string value)
{
    parameters_[key] = value;
    return 0;
}

int Cx_CodecStreamPlayer::get_last_error(int* code, std::string* text)
{
    if (code)
        *code = 0;
    return source_ ? source_->get_last_error(code, text) : -1;
}

int Cx_CodecStreamPlayer::open_source(const StreamOpenParam& request, int mode)
{
    StreamOpenParam routed;
    const int protocol = RouteStreamRequest(stream_strategy_, request, &routed);
    XComPtr<Ix_StreamProtocolAdapter> fresh;
    if (get_stream_protocol_adapter(kSourceFolder, protocol, fresh) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D get_stream_protocol_adapter(%d) fail\n", protocol));
        return -1;
    }
    // The old source ends its threads on release, so nothing reads the routed request
    // while it is replaced.
    source_.release();
    routed_ = routed;
    effective_protocol_ = protocol;
    mode_ = mode;
    source_ = std::move(fresh);
    if (!source_)
    {
        ACE_ERROR((LM_ERROR, "%D Ix_StreamProtocolAdapter == NULL ,protocol:%d\n", protocol));
        return -1;
    }
    return 0;
}

void Cx_CodecStreamPlayer::log_opening(const char* operation, const StreamOpenParam& request,
                                       const RecordQueryParam* range, int result) const
{
    // Never the password: neither user_pwd nor a user:password part inside the URL.
    std::string line = FormatString("protocol:%d ip:%s port:%d user:%s stream:%d sn:%s url:%s",
                                    request.protocol, RedactUrlsInText(request.ipaddr).c_str(), request.port,
                                    RedactUrlsInText(request.user_name).c_str(), request.stream,
                                    RedactUrlsInText(request.chann_sn).c_str(), RedactUrl(request.url).c_str());
    if (range)
        line += FormatString(" st:%s et:%s", EscapeForLog(range->start_time).c_str(),
                             EscapeForLog(range->end_time).c_str());
    ACE_DEBUG((LM_INFO, "%D %s(%s ret:%d)\n", operation, line.c_str(), result));
}

int Cx_CodecStreamPlayer::realdata_play(int, const StreamOpenParam& request)
{
    if (open_source(request, kModeLive) != 0)
        return -1;
    source_->set_callback(&callback_);
    for (const auto& entry : parameters_)
        source_->set_parameter(entry.first, entry.second);
    int result = source_->realdata_play(routed_);
    log_opening("realdata_play", request, nullptr, result);
    return result;
}

int Cx_CodecStreamPlayer::realstop()
{
    if (source_)
        source_->realstop();
    return 0;
}

int Cx_CodecStreamPlayer::make_key_frame()
{
    return source_ ? source_->make_key_frame() : -1;
}

int Cx_CodecStreamPlayer::ptz_control(int command, int stop_flag, int index, int speed, std::vector<int> extra)
{
    return source_ ? source_->ptz_control(command, stop_flag, index, speed, extra) : -1;
}

int Cx_CodecStreamPlayer::record_play(int, const StreamOpenParam& request, const RecordQueryParam& range)
{
    if (open_source(request, kModePlayback) != 0)
        return -1;
    record_query_ = range;
    source_->set_callback(&callback_);
    int result = source_->record_play(routed_, record_query_);
    log_opening("record_play", request, &range, result);
    return result;
}

int Cx_CodecStreamPlayer::record_pause()
{
    if (!source_)
        return -1;
    source_->record_pause();
    return 0;
}

int Cx_CodecStreamPlayer::record_resume()
{
    if (!source_)
        return -1;
    source_->record_resume();
    {
        ACE_Guard<ACE_Thread_Mutex> guard(hold_lock_);
        held_ = false;
    }
    return 0;
}

int Cx_CodecStreamPlayer::record_slow()
{
    if (source_)
        source_->record_slow();
    const float slower = speed_ * 0.5f;
    if (slower < kMinSpeed)
        return -1;
    speed_ = slower;
    return 0;
}

int Cx_CodecStreamPlayer::record_fast()
{
    if (source_)
        source_->record_fast();
    const float faster = speed_ * 2.0f;
    if (faster > kMaxSpeed)
        return -1;
    speed_ = faster;
    return 0;
}

int Cx_CodecStreamPlayer::record_stop()
{
    if (source_)
        source_->record_stop();
    return 0;
}

int Cx_CodecStreamPlayer::record_hold()
{
    ACE_Guard<ACE_Thread_Mutex> guard(hold_lock_);
    held_ = true;
    return 0;
}

int Cx_CodecStreamPlayer::record_getlength()
{
    return source_ ? source_->record_getlength() : -1;
}

int Cx_CodecStreamPlayer::record_getpos()
{
    return source_ ? last_source_timestamp_.load() : 0;
}

int Cx_CodecStreamPlayer::record_setpos(int position)
{
    return source_ ? source_->record_setpos(position) : -1;
}

int Cx_CodecStreamPlayer::record_set_abstime(std::string time)
{
    return source_ ? source_->record_set_abstime(time) : -1;
}

int Cx_CodecStreamPlayer::record_get_abstime(std::string* time)
{
    return source_ ? source_->record_get_abstime(time) : -1;
}

int Cx_CodecStreamPlayer::query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                                       std::vector<RecordFileInfo>* found)
{
    // A query leaves the mode and the source's sink alone.
    if (open_source(request, mode_) != 0)
        return -1;
    record_query_ = range;
    return source_->query_record(routed_, record_query_, found);
}

int Cx_CodecStreamPlayer::start_download(const StreamOpenParam& request, const RecordQueryParam& range,
                                         std::string file_path)
{
    if (open_source(request, kModePlayback) != 0)
        return -1;
    record_query_ = range;
    source_->set_callback(&callback_);
    int result = source_->start_download(routed_, record_query_, file_path);
    log_opening("start_download", request, &range, result);
    return result;
}

int Cx_CodecStreamPlayer::download_progress(int* percent, int reserved)
{
    return source_ ? source_->download_progress(percent, reserved) : -1;
}

int Cx_CodecStreamPlayer::stop_download()
{
    return source_ ? source_->stop_download() : -1;
}

int Cx_CodecStreamPlayer::set_label(std::string text, int which)
{
    if (which == 0)
        label_ = text;
    return 0;
}

int Cx_CodecStreamPlayer::start_dump(std::string path)
{
    if (dump_)
        return -1;
    dump_ = std::fopen(path.c_str(), "wb");
    return dump_ ? 0 : -1;
}

int Cx_CodecStreamPlayer::stop_dump()
{
    if (!dump_)
        return 0;
    // Nothing writes into the dump file (the player only opens and closes it), so it is
    // closed at once.
    std::fclose(dump_);
    dump_ = nullptr;
    return 0;
}

int Cx_CodecStreamPlayer::get_frame_counters(int* first, int* second)
{
    if (first)
        *first = frame_counters_[0];
    if (second)
        *second = frame_counters_[1];
    return 0;
}
