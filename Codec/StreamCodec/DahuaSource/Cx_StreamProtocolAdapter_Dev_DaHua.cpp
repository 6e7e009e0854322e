#include "Cx_StreamProtocolAdapter_Dev_DaHua.h"

#include <climits>
#include <cstring>

#include <ace/Log_Msg.h>

#include "DahuaErrors.h"
#include "DeviceSource/DeviceTime.h"
#include "DeviceSource/PSParser.h"
#include "DhNetSdkBinding.h"
#include "Utils/TextUtils.h"

namespace {

const int kSearchWaitMs = 3000;

dhsdk::Time ToDhTime(const DeviceTime& t)
{
    dhsdk::Time d;
    d.year = static_cast<uint32_t>(t.year);
    d.month = static_cast<uint32_t>(t.month);
    d.day = static_cast<uint32_t>(t.day);
    d.hour = static_cast<uint32_t>(t.hour);
    d.minute = static_cast<uint32_t>(t.minute);
    d.second = static_cast<uint32_t>(t.second);
    return d;
}

std::string FormatDhTime(const dhsdk::Time& t)
{
    DeviceTime d;
    d.year = static_cast<int>(t.year);
    d.month = static_cast<int>(t.month);
    d.day = static_cast<int>(t.day);
    d.hour = static_cast<int>(t.hour);
    d.minute = static_cast<int>(t.minute);
    d.second = static_cast<int>(t.second);
    return FormatDeviceTime(d);
}

bool ReadRange(const RecordQueryParam& range, dhsdk::Time* begin, dhsdk::Time* end, const char* who)
{
    DeviceTime a, b;
    if (ParseDeviceTime(range.start_time, &a) && ParseDeviceTime(range.end_time, &b) &&
        LocalSeconds(b) >= LocalSeconds(a))
    {
        *begin = ToDhTime(a);
        *end = ToDhTime(b);
        return true;
    }
    ACE_ERROR((LM_ERROR, "%D Dev_DaHua::%s refused: range \"%s\" to \"%s\" is not a time range\n", who,
               EscapeForLog(range.start_time).c_str(), EscapeForLog(range.end_time).c_str()));
    return false;
}

// The system's PTZ commands on dhnetsdk's codes.
struct PtzRow
{
    int command;
    bool preset_call;  // ordinal 103 (presets, tours), else 41
    uint32_t code;
    enum Arg { kZero, kOne, kSpeed, kIndex } p1, p2;
    int p3;
};

const PtzRow kPtzRows[] = {
    {21, false, 0, PtzRow::kZero, PtzRow::kSpeed, 0},  {22, false, 1, PtzRow::kZero, PtzRow::kSpeed, 0},
    {23, false, 2, PtzRow::kZero, PtzRow::kSpeed, 0},  {24, false, 3, PtzRow::kZero, PtzRow::kSpeed, 0},
    {25, false, 32, PtzRow::kSpeed, PtzRow::kSpeed, 0}, {26, false, 33, PtzRow::kSpeed, PtzRow::kSpeed, 0},
    {27, false, 34, PtzRow::kSpeed, PtzRow::kSpeed, 0}, {28, false, 35, PtzRow::kSpeed, PtzRow::kSpeed, 0},
    {11, false, 4, PtzRow::kZero, PtzRow::kSpeed, 0},  {12, false, 5, PtzRow::kZero, PtzRow::kSpeed, 0},
    {13, false, 6, PtzRow::kZero, PtzRow::kSpeed, 0},  {14, false, 7, PtzRow::kZero, PtzRow::kSpeed, 0},
    {15, false, 8, PtzRow::kZero, PtzRow::kSpeed, 0},  {16, false, 9, PtzRow::kZero, PtzRow::kSpeed, 0},
    {3, false, 14, PtzRow::kZero, PtzRow::kSpeed, 0},  {8, true, 11, PtzRow::kZero, PtzRow::kIndex, 0},
    {9, true, 12, PtzRow::kZero, PtzRow::kIndex, 0},   {10, true, 10, PtzRow::kZero, PtzRow::kIndex, 0},
    {37, true, 13, PtzRow::kOne, PtzRow::kZero, 96},   {38, true, 13, PtzRow::kOne, PtzRow::kZero, 76},
};

int ArgValue(PtzRow::Arg arg, int speed, int index)
{
    switch (arg)
    {
    case PtzRow::kOne: return 1;
    case PtzRow::kSpeed: return speed;
    case PtzRow::kIndex: return index;
    default: return 0;
    }
}

}  // namespace

Cx_StreamProtocolAdapter_Dev_DaHua::Cx_StreamProtocolAdapter_Dev_DaHua() = default;

Cx_StreamProtocolAdapter_Dev_DaHua::~Cx_StreamProtocolAdapter_Dev_DaHua()
{
    stop_streams();
}

int Cx_StreamProtocolAdapter_Dev_DaHua::set_callback(ICodecSink* sink)
{
    sink_ = sink;
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::set_parameter(std::string, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::get_last_error(int* code, std::string* text)
{
    if (code)
        *code = last_error_;
    if (text)
        *text = DahuaErrors().name_of(last_error_);
    return 0;
}

bool Cx_StreamProtocolAdapter_Dev_DaHua::ChannelAccepted(const StreamOpenParam& request, const char* who)
{
    if (!Dh().bound)
    {
        ACE_ERROR((LM_ERROR, "%D Dev_DaHua::%s refused: dhnetsdk is not bound\n", who));
        return false;
    }
    if (request.channel >= 1)
        return true;
    ACE_ERROR((LM_ERROR, "%D Dev_DaHua::%s refused: channel %d (channels count from 1)\n", who, request.channel));
    return false;
}

void Cx_StreamProtocolAdapter_Dev_DaHua::start_parser()
{
    std::lock_guard<std::mutex> lock(parser_mutex_);
    parser_.reset(new PSParser(PSParser::kDahuaEs, sink_, PSParser::DefaultSamplePath(PSParser::kDahuaEs)));
}

int Cx_StreamProtocolAdapter_Dev_DaHua::realdata_play(const StreamOpenParam& request)
{
    ACE_DEBUG((LM_INFO, "%D ProtocolAdapter_Dev_DaHua realdata_play() ...\n"));
    stop_streams();
    if (!ChannelAccepted(request, "realdata_play"))
        return -1;
    const DhNetSdk& sdk = Dh();
    uint8_t device_info[dhsdk::kDeviceInfoSize] = {0};
    int error = 0;
    user_id_ = sdk.login_ex2(request.ipaddr.c_str(), request.port, request.user_name.c_str(), request.user_pwd.c_str(),
                             0, nullptr, device_info, &error);
    last_error_ = static_cast<int>(sdk.get_last_error());
    ACE_DEBUG((LM_INFO, "%D CLIENT_LoginEx2 lastError :%d\n", last_error_));
    if (user_id_ == 0)
    {
        ACE_ERROR((LM_ERROR, "%D CLIENT_LoginEx2 fail (err:%d).\n", error));
        return -1;
    }
    ACE_DEBUG((LM_INFO, "%D CLIENT_LoginEx2 succefull (%q)\n", static_cast<ACE_INT64>(user_id_)));
    start_parser();
    sdk_channel_ = request.channel - 1;
    live_handle_ = sdk.start_real_play(user_id_, sdk_channel_, nullptr);
    if (live_handle_ == 0 ||
        sdk.set_real_data_callback(live_handle_, &Cx_StreamProtocolAdapter_Dev_DaHua::live_data,
                                   reinterpret_cast<intptr_t>(this), 1) != 1)
    {
        // No live view: nothing would ever arrive, so the call fails and the login ends.
        last_error_ = static_cast<int>(sdk.get_last_error());
        ACE_ERROR((LM_ERROR, "%D CLIENT_StartRealPlay (%s:%d channel %d) fail, lastError:%d\n",
                   RedactUrlsInText(request.ipaddr).c_str(), request.port, sdk_channel_, last_error_));
        stop_streams();
        return -1;
    }
    sdk.make_key_frame(user_id_, sdk_channel_, request.stream);
    ACE_DEBUG((LM_INFO, "%D CLIENT_StartRealPlay (%q).\n", static_cast<ACE_INT64>(live_handle_)));
    return 0;
}

void Cx_StreamProtocolAdapter_Dev_DaHua::live_data(dhsdk::Handle, uint32_t data_type, uint8_t* buffer, uint32_t size,
                                                   int64_t, intptr_t user)
{
    if (user)
        reinterpret_cast<Cx_StreamProtocolAdapter_Dev_DaHua*>(user)->on_data(data_type, buffer, size);
}

int Cx_StreamProtocolAdapter_Dev_DaHua::playback_data(dhsdk::Handle, uint32_t data_type, uint8_t* buffer,
                                                      uint32_t size, intptr_t user)
{
    if (user)
        reinterpret_cast<Cx_StreamProtocolAdapter_Dev_DaHua*>(user)->on_data(data_type, buffer, size);
    return 1;
}

void Cx_StreamProtocolAdapter_Dev_DaHua::on_data(uint32_t data_type, const uint8_t* buffer, uint32_t size)
{
    if (data_type != dhsdk::kDataStream || !buffer || size == 0 || size > INT_MAX)
        return;
    std::lock_guard<std::mutex> lock(parser_mutex_);
    if (sink_ && parser_)
        parser_->input(reinterpret_cast<const char*>(buffer), static_cast<int>(size));
}

int Cx_StreamProtocolAdapter_Dev_DaHua::realstop()
{
    stop_streams();
    return 0;
}

// Ends the live view or playback and its login, then the parser. The parser is told to stop
// first: the SDK's callback may be waiting in it, and the SDK's stop waits for the callback.
void Cx_StreamProtocolAdapter_Dev_DaHua::stop_streams()
{
    if (parser_)  // changes only on this thread
        parser_->request_stop();
    const DhNetSdk& sdk = Dh();
    if (live_handle_ != 0)
        sdk.stop_real_play(live_handle_);
    if (playback_handle_ != 0)
        sdk.stop_play_back(playback_handle_);
    if (user_id_ != 0)
        sdk.logout(user_id_);
    user_id_ = 0;
    live_handle_ = 0;
    playback_handle_ = 0;
    std::unique_ptr<PSParser> parser;
    {
        std::lock_guard<std::mutex> lock(parser_mutex_);
        parser.swap(parser_);
    }
    if (parser)
        parser->stop();
}

int Cx_StreamProtocolAdapter_Dev_DaHua::make_key_frame()
{
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::ptz_control(int command, int stop_flag, int index, int speed,
                                                    std::vector<int>)
{
    if (!Dh().bound)
        return 0;
    for (const PtzRow& row : kPtzRows)
    {
        if (row.command != command)
            continue;
        const int p1 = ArgValue(row.p1, speed, index);
        const int p2 = ArgValue(row.p2, speed, index);
        if (row.preset_call)
            Dh().ptz_control_preset(user_id_, sdk_channel_, row.code, p1, p2, row.p3, 0);
        else
            Dh().ptz_control_ex(user_id_, sdk_channel_, row.code, p1, p2, 0, stop_flag, nullptr);
        break;
    }
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::record_play(const StreamOpenParam& request, const RecordQueryParam& range)
{
    ACE_DEBUG((LM_INFO, "%D Dev_DaHua::record_play() \n"));
    stop_streams();
    dhsdk::Time begin, end;
    if (!ChannelAccepted(request, "record_play") || !ReadRange(range, &begin, &end, "record_play"))
        return -1;
    const DhNetSdk& sdk = Dh();
    sdk_channel_ = request.channel - 1;
    uint8_t device_info[dhsdk::kDeviceInfoSize] = {0};
    int error = 0;
    user_id_ = sdk.login(request.ipaddr.c_str(), static_cast<uint16_t>(request.port), request.user_name.c_str(),
                         request.user_pwd.c_str(), device_info, &error);
    if (user_id_ == 0)
    {
        ACE_ERROR((LM_ERROR, "%D Dev_DaHua::record_play login fail (err:%d).\n", error));
        return -1;
    }
    stored_request_ = request;
    stored_range_ = range;
    start_parser();
    playback_handle_ = sdk.play_back_by_time(user_id_, sdk_channel_, &begin, &end, nullptr,
                                             &Cx_StreamProtocolAdapter_Dev_DaHua::playback_pos,
                                             reinterpret_cast<intptr_t>(this),
                                             &Cx_StreamProtocolAdapter_Dev_DaHua::playback_data,
                                             reinterpret_cast<intptr_t>(this));
    if (playback_handle_ == 0)
    {
        ACE_ERROR((LM_ERROR, "%D Dev_DaHua::record_play playback fail, lastError:%d\n",
                   static_cast<int>(sdk.get_last_error())));
        stop_streams();
        return -1;
    }
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::record_pause() { return 0; }
int Cx_StreamProtocolAdapter_Dev_DaHua::record_resume() { return 0; }
int Cx_StreamProtocolAdapter_Dev_DaHua::record_slow() { return 0; }
int Cx_StreamProtocolAdapter_Dev_DaHua::record_fast() { return 0; }

int Cx_StreamProtocolAdapter_Dev_DaHua::record_stop()
{
    ACE_DEBUG((LM_INFO, "%D Dev_DaHua::record_stop() \n"));
    if (live_handle_ != 0)
        return 0;  // a live view is no playback: it stays
    if (parser_)
        parser_->request_stop();  // before the SDK's stop, which waits for its callback
    const DhNetSdk& sdk = Dh();
    if (playback_handle_ != 0)
        sdk.stop_play_back(playback_handle_);
    playback_handle_ = 0;
    ACE_DEBUG((LM_INFO, "%D CLIENT_StopPlayBack() \n"));
    if (user_id_ != 0)
        sdk.logout(user_id_);
    user_id_ = 0;
    ACE_DEBUG((LM_INFO, "%D CLIENT_Logout() \n"));
    stop_streams();  // the parser
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::record_getlength() { return 0; }
int Cx_StreamProtocolAdapter_Dev_DaHua::record_getpos() { return 0; }
int Cx_StreamProtocolAdapter_Dev_DaHua::record_setpos(int) { return -1; }

int Cx_StreamProtocolAdapter_Dev_DaHua::record_set_abstime(std::string time)
{
    record_stop();
    RecordQueryParam range = stored_range_;
    range.start_time = time;
    return record_play(stored_request_, range);
}

int Cx_StreamProtocolAdapter_Dev_DaHua::record_get_abstime(std::string*)
{
    return -1;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                                                     std::vector<RecordFileInfo>* found)
{
    dhsdk::Time begin, end;
    if (!ChannelAccepted(request, "query_record") || !ReadRange(range, &begin, &end, "query_record"))
        return -1;
    const DhNetSdk& sdk = Dh();
    uint8_t device_info[dhsdk::kDeviceInfoSize] = {0};
    int error = 0;
    const dhsdk::LoginId user_id = sdk.login_ex2(request.ipaddr.c_str(), request.port, request.user_name.c_str(),
                                                 request.user_pwd.c_str(), 0, nullptr, device_info, &error);
    if (user_id == 0)
    {
        ACE_ERROR((LM_ERROR, "%D CLIENT_LoginEx2 fail (err:%d).\n", error));
        return -1;
    }
    const dhsdk::Handle find = sdk.find_file(user_id, request.channel - 1, 0, "", &begin, &end, 0, kSearchWaitMs);
    if (find == 0)
    {
        // The search did not start: an error, not an empty result.
        const int sdk_error = static_cast<int>(sdk.get_last_error());
        sdk.logout(user_id);
        ACE_ERROR((LM_ERROR, "%D Dev_DaHua::query_record err:%d\n", sdk_error));
        return -1;
    }
    for (size_t n = 0; n < kMaxRecords; ++n)
    {
        dhsdk::RecordFile file;
        std::memset(&file, 0, sizeof(file));
        if (sdk.find_next_file(find, &file) != 1)
            break;
        RecordFileInfo info;
        info.start_time = FormatDhTime(file.start);
        info.end_time = FormatDhTime(file.end);
        info.file_name.assign(file.file_name, strnlen(file.file_name, sizeof(file.file_name)));
        info.file_size = static_cast<int32_t>(file.size);
        info.file_type = 0;
        if (found)
            found->push_back(info);
    }
    sdk.find_close(find);
    sdk.logout(user_id);
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::start_download(const StreamOpenParam&, const RecordQueryParam&, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::download_progress(int* percent, int)
{
    if (percent)
        *percent = 0;
    return -1;
}

int Cx_StreamProtocolAdapter_Dev_DaHua::stop_download()
{
    return -1;
}
