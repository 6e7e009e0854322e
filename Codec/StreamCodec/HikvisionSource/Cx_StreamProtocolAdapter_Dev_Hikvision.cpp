#include "Cx_StreamProtocolAdapter_Dev_Hikvision.h"

#include <climits>
#include <cstdio>
#include <cstring>

#include <ace/Log_Msg.h>

#include "DeviceSource/DeviceTime.h"
#include "DeviceSource/PSParser.h"
#include "DeviceSource/PsMuxer.h"
#include "HikvisionErrors.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"
#include "VendorSdk/HikNetSdk.h"

namespace {

const int kSearchPollMs = 100;

void CopyText(char* out, size_t size, const std::string& text)
{
    std::snprintf(out, size, "%s", text.c_str());
}

HikTime ToHikTime(const DeviceTime& t)
{
    HikTime h;
    h.year = static_cast<uint32_t>(t.year);
    h.month = static_cast<uint32_t>(t.month);
    h.day = static_cast<uint32_t>(t.day);
    h.hour = static_cast<uint32_t>(t.hour);
    h.minute = static_cast<uint32_t>(t.minute);
    h.second = static_cast<uint32_t>(t.second);
    return h;
}

std::string FormatHikTime(const HikTime& t)
{
    char text[64];
    std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// Both ends of a range, checked: real times, the end after the start.
bool ReadRange(const RecordQueryParam& range, DeviceTime* start, DeviceTime* end, const char* who)
{
    if (ParseDeviceTime(range.start_time, start) && ParseDeviceTime(range.end_time, end) &&
        LocalSeconds(*end) >= LocalSeconds(*start))
        return true;
    ACE_ERROR((LM_ERROR, "%D Dev_Hikvision::%s refused: range \"%s\" to \"%s\" is not a time range\n", who,
               EscapeForLog(range.start_time).c_str(), EscapeForLog(range.end_time).c_str()));
    return false;
}

}  // namespace

Cx_StreamProtocolAdapter_Dev_Hikvision::Cx_StreamProtocolAdapter_Dev_Hikvision() = default;

// Stops what still runs; no SDK callback reaches the adapter after this.
Cx_StreamProtocolAdapter_Dev_Hikvision::~Cx_StreamProtocolAdapter_Dev_Hikvision()
{
    stop_live();
    stop_playback();
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::set_callback(ICodecSink* sink)
{
    sink_ = sink;
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::set_parameter(std::string, std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::get_last_error(int* code, std::string* text)
{
    if (code)
        *code = last_error_;
    if (text)
        *text = HikvisionErrors().name_of(last_error_);
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::SdkChannel(int channel, int start_channel)
{
    return start_channel == 0 ? channel : channel + start_channel - 1;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::login(const StreamOpenParam& request, int* start_channel)
{
    HikLoginInfo info;
    std::memset(&info, 0, sizeof(info));
    CopyText(info.device_address, sizeof(info.device_address), request.ipaddr);
    info.port = static_cast<uint16_t>(request.port);
    CopyText(info.user_name, sizeof(info.user_name), request.user_name);
    CopyText(info.password, sizeof(info.password), request.user_pwd);
    info.async_login = 0;
    HikDeviceInfo device;
    std::memset(&device, 0, sizeof(device));
    const int id = NET_DVR_Login_V40(&info, &device);
    std::memset(info.password, 0, sizeof(info.password));
    *start_channel = device.start_channel;
    return id;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::realdata_play(const StreamOpenParam& request)
{
    // One adapter serves one opening call; a second one starts from nothing.
    stop_live();
    stop_playback();

    int start_channel = 0;
    user_id_ = login(request, &start_channel);
    last_error_ = static_cast<int>(NET_DVR_GetLastError());
    ACE_DEBUG((LM_INFO, "%D NET_DVR_Login_V40 lastError:%d\n", last_error_));
    if (user_id_ < 0)
    {
        user_id_ = -1;
        return -1;
    }

    {
        std::lock_guard<std::mutex> lock(parser_mutex_);
        parser_.reset(new PSParser(PSParser::kHikvisionPs, sink_, PSParser::DefaultSamplePath(PSParser::kHikvisionPs)));
    }
    sdk_channel_ = SdkChannel(request.channel, start_channel);
    HikPreviewInfo preview;
    std::memset(&preview, 0, sizeof(preview));
    preview.channel = sdk_channel_;
    preview.link_mode = request.stream == 1 ? uint32_t(kHikLinkSubStream) : 0u;
    preview.window = nullptr;
    preview.multicast_address = nullptr;
    preview.protocol_type = 1;
    live_handle_ = NET_DVR_RealPlay_V30(user_id_, &preview, &Cx_StreamProtocolAdapter_Dev_Hikvision::real_data, this, 0);
    if (live_handle_ < 0)
    {
        // No live view: nothing would ever arrive, so the call fails and the login ends.
        last_error_ = static_cast<int>(NET_DVR_GetLastError());
        ACE_ERROR((LM_ERROR, "%D NET_DVR_RealPlay_V30(%s:%d channel %d) fail, lastError:%d\n",
                   RedactUrlsInText(request.ipaddr).c_str(), request.port, sdk_channel_, last_error_));
        live_handle_ = -1;
        stop_live();
        return -1;
    }
    if (request.stream != 0)
        NET_DVR_MakeKeyFrameSub(user_id_, sdk_channel_);
    else
        NET_DVR_MakeKeyFrame(user_id_, sdk_channel_);
    return 0;
}

void Cx_StreamProtocolAdapter_Dev_Hikvision::real_data(int, uint32_t data_type, uint8_t* buffer, uint32_t size,
                                                       void* user)
{
    if (user)
        static_cast<Cx_StreamProtocolAdapter_Dev_Hikvision*>(user)->on_real_data(data_type, buffer, size);
}

void Cx_StreamProtocolAdapter_Dev_Hikvision::on_real_data(uint32_t data_type, const uint8_t* buffer, uint32_t size)
{
    if (data_type == kHikDataSystemHeader)
    {
        const int format = buffer && size >= 12 ? (buffer[10] | buffer[11] << 8) : -1;
        ACE_DEBUG((LM_INFO, "%D Dev_Hikvision::fRealDataCallBack head :%d videoformat:%d\n", static_cast<int>(size),
                   format));
        return;
    }
    if (data_type != kHikDataStream || !buffer || size == 0 || size > INT_MAX)
        return;
    std::lock_guard<std::mutex> lock(parser_mutex_);
    if (sink_ && parser_)
        parser_->input(reinterpret_cast<const char*>(buffer), static_cast<int>(size));
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::realstop()
{
    stop_live();
    return 0;
}

void Cx_StreamProtocolAdapter_Dev_Hikvision::stop_live()
{
    // The SDK's callback may sit in the parser waiting for room: releasing it first lets the
    // SDK's stop (which waits for its callback) return. parser_ changes only on this thread,
    // so reading it here needs no lock.
    if (parser_)
        parser_->request_stop();
    if (live_handle_ >= 0)
        NET_DVR_StopRealPlay(live_handle_);
    live_handle_ = -1;
    if (user_id_ >= 0 && playback_handle_ < 0)
    {
        NET_DVR_Logout(user_id_);
        user_id_ = -1;
    }
    std::unique_ptr<PSParser> parser;
    {
        std::lock_guard<std::mutex> lock(parser_mutex_);
        parser.swap(parser_);
    }
    if (parser)
        parser->stop();
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::make_key_frame()
{
    return NET_DVR_MakeKeyFrame(user_id_, sdk_channel_) == 1 ? 0 : -1;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::ptz_control(int command, int stop_flag, int, int, std::vector<int>)
{
    return NET_DVR_PTZControl_Other(user_id_, sdk_channel_, static_cast<uint32_t>(command),
                                    static_cast<uint32_t>(stop_flag)) == 1
               ? 0
               : -1;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::record_play(const StreamOpenParam& request, const RecordQueryParam& range)
{
    ACE_DEBUG((LM_INFO, "%D Dev_Hikvision::record_play() \n"));
    // A playback already running is ended with its login before the next starts.
    stop_live();
    stop_playback();
    DeviceTime start, end;
    if (!ReadRange(range, &start, &end, "record_play"))
        return -1;

    int start_channel = 0;
    user_id_ = login(request, &start_channel);
    if (user_id_ < 0)
    {
        ACE_ERROR((LM_ERROR, "%D NET_DVR_Login_V40 fail (%d)\n", user_id_));
        user_id_ = -1;
        return -1;
    }
    HikPlaybackCond cond;
    std::memset(&cond, 0, sizeof(cond));
    sdk_channel_ = SdkChannel(request.channel, start_channel);
    cond.channel = sdk_channel_;
    cond.start = ToHikTime(start);
    cond.stop = ToHikTime(end);
    cond.window = nullptr;
    const int64_t length_ms = (LocalSeconds(end) - LocalSeconds(start)) * 1000;
    range_length_ms_ = length_ms > INT_MAX ? INT_MAX : static_cast<int>(length_ms);
    stored_request_ = request;
    stored_range_ = range;

    playback_handle_ = NET_DVR_PlayBackByTime_V40(user_id_, &cond);
    if (playback_handle_ >= 0)
    {
        playback_time_s_ = 0;
        if (NET_DVR_SetPlayBackESCallBack(playback_handle_, &Cx_StreamProtocolAdapter_Dev_Hikvision::playback_data,
                                          this) == 1 &&
            NET_DVR_PlayBackControl_V40(playback_handle_, kHikPlayStart, nullptr, 0, nullptr, nullptr) == 1)
            return 0;
    }
    ACE_ERROR((LM_ERROR, "%D NET_DVR_PlayBackByTime ERROR : %d\n", static_cast<int>(NET_DVR_GetLastError())));
    stop_playback();
    return -1;
}

void Cx_StreamProtocolAdapter_Dev_Hikvision::playback_data(int, HikPacketInfo* packet, void* user)
{
    if (user && packet)
        static_cast<Cx_StreamProtocolAdapter_Dev_Hikvision*>(user)->on_playback_packet(*packet);
}

void Cx_StreamProtocolAdapter_Dev_Hikvision::on_playback_packet(const HikPacketInfo& packet)
{
    if (!sink_)
        return;
    FrameInfo info;
    std::memset(&info, 0, sizeof(info));
    if (packet.packet_type == kHikPacketFileHeader)
    {
        const int codec = psmux::CodecOfMediaHeader(packet.buffer, packet.buffer ? packet.size : 0);
        const StreamHeader1 header = StreamHeader1::Make(codec == kWireCodecHevc ? kWireCodecHevc : kWireCodecH264);
        sink_->realdata_callback(kSinkKindStream, header.data(), StreamHeader1::kSize, &info);
        return;
    }
    if (packet.packet_type > kHikPacketLastVideo || !packet.buffer || packet.size == 0 || packet.size > INT_MAX)
        return;  // audio and private data
    DeviceTime t;
    t.year = static_cast<int>(packet.year);
    t.month = static_cast<int>(packet.month);
    t.day = static_cast<int>(packet.day);
    t.hour = static_cast<int>(packet.hour);
    t.minute = static_cast<int>(packet.minute);
    t.second = static_cast<int>(packet.second);
    info.width = static_cast<int32_t>(packet.width);
    info.height = static_cast<int32_t>(packet.height);
    info.frame_type = packet.packet_type == kHikPacketIFrame || packet.packet_type == kHikPacketPFrame
                          ? static_cast<int16_t>(packet.packet_type)
                          : 0;
    info.frame_rate = static_cast<int32_t>(packet.frame_rate);
    info.timestamp = LocalSeconds(t) * 1000 + static_cast<int64_t>(packet.millisecond);
    playback_time_s_ = info.timestamp / 1000;
    sink_->realdata_callback(kSinkKindStream, reinterpret_cast<const char*>(packet.buffer),
                             static_cast<int>(packet.size), &info);
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::control(uint32_t code)
{
    return NET_DVR_PlayBackControl_V40(playback_handle_, code, nullptr, 0, nullptr, nullptr) == 1 ? 0 : -1;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::record_pause() { return control(kHikPlayPause); }
int Cx_StreamProtocolAdapter_Dev_Hikvision::record_resume() { return control(kHikPlayRestart); }
int Cx_StreamProtocolAdapter_Dev_Hikvision::record_slow() { return control(kHikPlaySlow); }
int Cx_StreamProtocolAdapter_Dev_Hikvision::record_fast() { return control(kHikPlayFast); }

int Cx_StreamProtocolAdapter_Dev_Hikvision::record_stop()
{
    ACE_DEBUG((LM_INFO, "%D Dev_Hikvision::record_stop() \n"));
    ACE_DEBUG((LM_INFO, "%D NET_DVR_StopPlayBack() \n"));
    if (NET_DVR_StopPlayBack(playback_handle_) != 1)
        return -1;
    playback_handle_ = -1;
    ACE_DEBUG((LM_INFO, "%D NET_DVR_Logout_V30() \n"));
    NET_DVR_Logout_V30(user_id_);
    user_id_ = -1;
    return 0;
}

void Cx_StreamProtocolAdapter_Dev_Hikvision::stop_playback()
{
    if (playback_handle_ >= 0)
        NET_DVR_StopPlayBack(playback_handle_);
    playback_handle_ = -1;
    if (user_id_ >= 0 && live_handle_ < 0)
    {
        NET_DVR_Logout_V30(user_id_);
        user_id_ = -1;
    }
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::record_getlength()
{
    return range_length_ms_;
}

// The position in milliseconds on both paths: the played time first, the percentage else.
int Cx_StreamProtocolAdapter_Dev_Hikvision::record_getpos()
{
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    if (NET_DVR_PlayBackControl_V40(playback_handle_, kHikPlayGetTime, nullptr, 0, &value, &size) == 1)
    {
        const int64_t ms = static_cast<int64_t>(value) * 1000;
        return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
    }
    size = sizeof(value);
    if (NET_DVR_PlayBackControl_V40(playback_handle_, kHikPlayGetPos, nullptr, 0, &value, &size) == 1 && value <= 100)
        return (range_length_ms_ / 100) * static_cast<int>(value);
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::record_setpos(int position)
{
    if (playback_handle_ < 0 || range_length_ms_ == 0 || position < 0 || position > range_length_ms_)
        return -1;
    const float percent = static_cast<float>(position) / static_cast<float>(range_length_ms_) * 100.0f;
    return NET_DVR_PlayBackControl(playback_handle_, kHikPlaySetPos, static_cast<uint32_t>(percent), nullptr) == 1
               ? 0
               : -1;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::record_set_abstime(std::string time)
{
    record_stop();
    RecordQueryParam range = stored_range_;
    range.start_time = time;
    return record_play(stored_request_, range);
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::record_get_abstime(std::string* time)
{
    const int64_t seconds = playback_time_s_;
    if (seconds == 0)
        return -1;
    if (time)
        *time = FormatLocalSeconds(seconds);
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                                                         std::vector<RecordFileInfo>* found)
{
    DeviceTime start, end;
    if (!ReadRange(range, &start, &end, "query_record"))
        return -1;
    int start_channel = 0;
    const int user_id = login(request, &start_channel);
    if (user_id < 0)
        return -1;
    HikFileCond cond;
    std::memset(&cond, 0, sizeof(cond));
    cond.channel = SdkChannel(request.channel, start_channel);
    cond.file_type = 255;  // every type, whatever the request's rec_type says
    cond.is_locked = 0;
    cond.use_card_number = 0;
    cond.start = ToHikTime(start);
    cond.stop = ToHikTime(end);
    cond.quick_search = 1;
    const int find_handle = NET_DVR_FindFile_V40(user_id, &cond);
    if (find_handle < 0)
    {
        const int error = static_cast<int>(NET_DVR_GetLastError());
        NET_DVR_Logout(user_id);
        ACE_ERROR((LM_ERROR, "%D Hikvision::query_record err:%d\n", error));
        return -1;
    }

    int result = 0;
    const uint64_t busy_until = MonotonicMs() + kSearchBusyLimitMs;
    for (bool searching = true; searching;)
    {
        HikFindData data;
        std::memset(&data, 0, sizeof(data));
        const int answer = NET_DVR_FindNextFile_V30(find_handle, &data);
        switch (answer)
        {
        case kHikFindFile:
        {
            RecordFileInfo info;
            info.start_time = FormatHikTime(data.start);
            info.end_time = FormatHikTime(data.stop);
            info.file_name.assign(data.file_name, strnlen(data.file_name, sizeof(data.file_name)));
            info.file_type = data.file_type;
            info.file_size = static_cast<int32_t>(data.file_size);
            if (found)
                found->push_back(info);
            break;
        }
        case kHikFindSearching:
            if (MonotonicMs() >= busy_until)
            {
                // A device that never finishes searching gets an answer of its own.
                ACE_ERROR((LM_ERROR, "%D Hikvision::query_record still searching after %d ms\n", kSearchBusyLimitMs));
                result = -1;
                searching = false;
                break;
            }
            os::Sleep(kSearchPollMs);
            break;
        case kHikFindNoFile:
        case kHikFindNoMore:
        case kHikFindException:
        case -1:
            searching = false;
            break;
        default:
            ACE_ERROR((LM_ERROR, "%D Hikvision::query_record unknown answer %d\n", answer));
            searching = false;
            break;
        }
    }
    NET_DVR_FindClose_V30(find_handle);
    NET_DVR_Logout(user_id);
    return result;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::start_download(const StreamOpenParam&, const RecordQueryParam&,
                                                           std::string)
{
    return 0;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::download_progress(int* percent, int)
{
    if (percent)
        *percent = 0;
    return -1;
}

int Cx_StreamProtocolAdapter_Dev_Hikvision::stop_download()
{
    return -1;
}
