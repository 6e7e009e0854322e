// Our stand-in of Dahua's device network SDK: the calls DahuaSource makes, by ordinal, answered
// by devices simulated from the configuration (videoIpc/DeviceSim). Live view and playback send
// the clip's elementary stream behind a 40-byte "DHAV" head, cut at random sizes, at the
// clip's rate; record search, PTZ, logins with their failures and the error codes behave as a
// device's do. The entry points are reached only through dhnetsdk_ordinal_table
// (DhNetSdkOrdinals.c).
#include "VendorSdk/DahuaNetSdk.h"

#include <atomic>
#include <cstring>
#include <type_traits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "ClipPlayer.h"
#include "DeviceSource/DeviceTime.h"
#include "Format.h"
#include "SimDevices.h"

using devsim::Format;
using namespace dhsdk;

namespace {

// The stand-in's error codes (NET_DVR_Error.ini next to DahuaSource names them).
enum ErrorCode : uint32_t
{
    kNoError = 0,
    kNetworkError = 2,
    kInvalidHandle = 4,
    kIllegalParam = 7,
    kNoRecordFound = 13,
    kNotInitialised = 17,
    kLoginPassword = 100,
    kLoginUser = 101,
    kLoginTimeout = 102,
    kLoginMaxConnect = 106,
};

// The login's own out error.
enum LoginError : int
{
    kOutPassword = 1,
    kOutUser = 2,
    kOutTimeout = 3,
    kOutMaxConnect = 6,
};

std::atomic<uint32_t> g_last_error{kNoError};

int Fail(uint32_t code)
{
    g_last_error = code;
    return 0;
}

devsim::SimDevices& Devices();

void Log(const std::string& line)
{
    Devices().log(line);
}

struct Session
{
    std::shared_ptr<const devsim::Device> device;
};

// One live view or playback: the clip's frames with one "DHAV" head in front, as chunks.
struct Stream
{
    Handle handle = 0;
    LoginId login = 0;
    bool live = true;
    std::mutex mutex;  // guards the callbacks
    LiveDataCallback live_callback = nullptr;
    PlaybackDataCallback data_callback = nullptr;
    intptr_t user = 0;
    std::unique_ptr<devsim::ClipPlayer> player;
};

class StreamSender
{
public:
    StreamSender(Stream* stream, std::shared_ptr<const devsim::Device> device)
        : stream_(stream), device_(std::move(device)), random_(static_cast<unsigned>(stream->handle) * 104729u)
    {
        next_size_ = chunk_size();
        // The head a device puts in front of its stream; no zero bytes, so it never reads as
        // a start code.
        char head[41];
        std::snprintf(head, sizeof(head), "DHAV%-36s", "simulated-device-stream");
        pending_.assign(head, head + 40);
    }

    bool send(const devsim::ClipFrame& frame)
    {
        pending_.insert(pending_.end(), frame.bytes.begin(), frame.bytes.end());
        size_t at = 0;
        while (pending_.size() - at >= next_size_)
        {
            deliver(pending_.data() + at, next_size_);
            at += next_size_;
            next_size_ = chunk_size();
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
        if (stream_->live && device_->gone_after_frames > 0 && ++frames_ >= device_->gone_after_frames)
        {
            Devices().drop(*device_);
            Log(Format("device %s:%d dropped off after %d frames", device_->address.c_str(), device_->port, frames_));
            return false;
        }
        return true;
    }

    void finish()
    {
        if (!pending_.empty())
            deliver(pending_.data(), pending_.size());
        pending_.clear();
    }

private:
    size_t chunk_size() { return std::uniform_int_distribution<size_t>(1, 16384)(random_); }

    void deliver(uint8_t* data, size_t size)
    {
        LiveDataCallback live;
        PlaybackDataCallback playback;
        intptr_t user;
        {
            std::lock_guard<std::mutex> lock(stream_->mutex);
            live = stream_->live_callback;
            playback = stream_->data_callback;
            user = stream_->user;
        }
        if (live)
            live(stream_->handle, kDataStream, data, static_cast<uint32_t>(size), 0, user);
        else if (playback)
            playback(stream_->handle, kDataStream, data, static_cast<uint32_t>(size), user);
    }

    Stream* const stream_;
    const std::shared_ptr<const devsim::Device> device_;
    std::mt19937 random_;
    std::vector<uint8_t> pending_;
    size_t next_size_ = 0;
    int frames_ = 0;
};

struct Search
{
    LoginId login = 0;
    std::vector<devsim::Recording> found;
    size_t next = 0;
    bool endless = false;  // the first recording again and again
};

struct State
{
    std::mutex mutex;
    bool initialised = false;
    int64_t next_id = 0x1000;
    std::map<LoginId, Session> sessions;
    std::map<Handle, std::shared_ptr<Stream>> streams;
    std::map<Handle, Search> finds;
};

State& S()
{
    static State state;
    return state;
}

Session* SessionOf(State& s, LoginId login)
{
    auto it = s.sessions.find(login);
    if (it == s.sessions.end())
    {
        g_last_error = kInvalidHandle;
        return nullptr;
    }
    if (Devices().dropped(*it->second.device))
    {
        g_last_error = kNetworkError;
        return nullptr;
    }
    return &it->second;
}

bool SecondsOf(const Time* t, int64_t* seconds)
{
    if (!t)
        return false;
    DeviceTime d;
    d.year = static_cast<int>(t->year);
    d.month = static_cast<int>(t->month);
    d.day = static_cast<int>(t->day);
    d.hour = static_cast<int>(t->hour);
    d.minute = static_cast<int>(t->minute);
    d.second = static_cast<int>(t->second);
    DeviceTime checked;
    if (!ParseDeviceTime(FormatDeviceTime(d), &checked))
        return false;
    *seconds = LocalSeconds(checked);
    return true;
}

std::string TimeText(const Time* t)
{
    if (!t)
        return "(none)";
    return Format("%04u-%02u-%02u %02u:%02u:%02u", t->year, t->month, t->day, t->hour, t->minute, t->second);
}

Time ToTime(int64_t seconds)
{
    const DeviceTime d = LocalTimeOf(seconds);
    Time t;
    t.year = static_cast<uint32_t>(d.year);
    t.month = static_cast<uint32_t>(d.month);
    t.day = static_cast<uint32_t>(d.day);
    t.hour = static_cast<uint32_t>(d.hour);
    t.minute = static_cast<uint32_t>(d.minute);
    t.second = static_cast<uint32_t>(d.second);
    return t;
}

LoginId LoginImpl(const char* name, const char* address, int port, const char* user, const char* password,
                  uint8_t* device_info, int* error)
{
    State& s = S();
    bool initialised;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        initialised = s.initialised;
    }
    std::shared_ptr<const devsim::Device> device;
    const devsim::LoginResult result =
        initialised && address && user && password
            ? Devices().login(address, port, user, password, &device)
            : devsim::LoginResult::kNoDevice;
    LoginId id = 0;
    int out = 0;
    if (!initialised)
        g_last_error = kNotInitialised;
    else if (result == devsim::LoginResult::kOk)
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        id = s.next_id++;
        s.sessions[id].device = device;
        if (device_info)
        {
            std::memset(device_info, 0, kDeviceInfoSize);
            std::snprintf(reinterpret_cast<char*>(device_info), 48, "SIM-%s-%d", device->address.c_str(),
                          device->port);
            device_info[48] = static_cast<uint8_t>(device->channels.size());
        }
        g_last_error = kNoError;
    }
    else
    {
        switch (result)
        {
        case devsim::LoginResult::kBadPassword: out = kOutPassword; g_last_error = kLoginPassword; break;
        case devsim::LoginResult::kBadUser: out = kOutUser; g_last_error = kLoginUser; break;
        case devsim::LoginResult::kBusy: out = kOutMaxConnect; g_last_error = kLoginMaxConnect; break;
        default: out = kOutTimeout; g_last_error = kLoginTimeout; break;
        }
    }
    if (error)
        *error = out;
    Log(Format("%s address=%s port=%d user=%s -> %lld error=%d", name, address ? address : "", port,
               user ? user : "", static_cast<long long>(id), out));
    return id;
}

void StopStreams(std::vector<std::shared_ptr<Stream>> streams)
{
    for (auto& st : streams)
        if (st->player)
            st->player->stop();
}

std::shared_ptr<Stream> TakeStream(Handle handle, bool live)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.streams.find(handle);
    if (it == s.streams.end() || it->second->live != live)
    {
        g_last_error = kInvalidHandle;
        return nullptr;
    }
    std::shared_ptr<Stream> st = it->second;
    s.streams.erase(it);
    return st;
}

// Starts the sender of a new stream on the channel's clip; the handle or 0.
Handle StartStream(State& s, LoginId login, const devsim::Channel& channel, const std::string& clip_path,
                   bool live, int64_t first_frame, int64_t end_frame, std::shared_ptr<Stream> st)
{
    std::string error;
    std::shared_ptr<const devsim::Clip> clip = devsim::LoadClip(clip_path, &error);
    if (!clip)
    {
        Log("stream: " + error);
        return Fail(kNoRecordFound);
    }
    st->handle = s.next_id++;
    st->login = login;
    st->live = live;
    auto sender = std::make_shared<StreamSender>(st.get(), s.sessions[login].device);
    st->player.reset(new devsim::ClipPlayer(
        clip, channel.fps, first_frame, end_frame,
        [sender](int64_t, const devsim::ClipFrame& f) { return sender->send(f); },
        [sender] { sender->finish(); }));
    s.streams[st->handle] = st;
    st->player->start();
    g_last_error = kNoError;
    return st->handle;
}

int PtzCall(const char* name, LoginId login, int channel, uint32_t code, int p1, int p2, int p3, int stop)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("%s login=%lld channel=%d code=%u p1=%d p2=%d p3=%d stop=%d", name, static_cast<long long>(login),
               channel, code, p1, p2, p3, stop));
    Session* session = SessionOf(s, login);
    if (!session)
        return 0;
    return session->device->channel(channel + 1) ? 1 : Fail(kIllegalParam);
}

devsim::SimDevices& Devices()
{
    static devsim::SimDevices devices("dahua", reinterpret_cast<const void*>(&S));
    return devices;
}

}  // namespace

// The entry points, reached through the ordinal table only.
extern "C" {

int dh_InitEx(DisconnectCallback, intptr_t user, const InitParam* param)
{
    Devices().reload();
    Log(Format("CLIENT_InitEx(535) user=%lld threads=%d", static_cast<long long>(user), param ? param->thread_count : -1));
    std::lock_guard<std::mutex> lock(S().mutex);
    S().initialised = true;
    return 1;
}

void dh_SetConnectTime(int wait_ms, int tries)
{
    Log(Format("SetConnectTime(3) wait_ms=%d tries=%d", wait_ms, tries));
}

void dh_SetAutoReconnect(ReconnectCallback callback, intptr_t user)
{
    Log(Format("SetAutoReconnect(127) callback=%d user=%lld", callback ? 1 : 0, static_cast<long long>(user)));
}

LoginId dh_LoginEx2(const char* address, int port, const char* user, const char* password, int login_mode, void*,
                 uint8_t* device_info, int* error)
{
    Log(Format("CLIENT_LoginEx2(557) mode=%d", login_mode));
    return LoginImpl("CLIENT_LoginEx2(557)", address, port, user, password, device_info, error);
}

LoginId dh_Login(const char* address, uint16_t port, const char* user, const char* password, uint8_t* device_info,
              int* error)
{
    return LoginImpl("Login(5)", address, port, user, password, device_info, error);
}

uint32_t dh_GetLastError()
{
    return g_last_error;
}

Handle dh_StartRealPlay(LoginId login, int channel, void* window)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("CLIENT_StartRealPlay(11) login=%lld channel=%d window=%d", static_cast<long long>(login), channel,
               window ? 1 : 0));
    Session* session = SessionOf(s, login);
    if (!session)
        return 0;
    const devsim::Channel* ch = session->device->channel(channel + 1);  // the SDK counts from 0
    if (!ch)
        return Fail(kIllegalParam);
    return StartStream(s, login, *ch, ch->main_clip, true, 0, -1, std::make_shared<Stream>());
}

int dh_SetRealDataCallBack(Handle live, LiveDataCallback callback, intptr_t user, uint32_t flag)
{
    State& s = S();
    std::shared_ptr<Stream> st;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Log(Format("SetRealDataCallBack(892) handle=%lld flag=%u", static_cast<long long>(live), flag));
        auto it = s.streams.find(live);
        if (it == s.streams.end() || !it->second->live)
            return Fail(kInvalidHandle);
        st = it->second;
    }
    std::lock_guard<std::mutex> lock(st->mutex);
    st->live_callback = callback;
    st->user = user;
    return 1;
}

int dh_MakeKeyFrame(LoginId login, int channel, int stream)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("MakeKeyFrame(63) login=%lld channel=%d stream=%d", static_cast<long long>(login), channel, stream));
    return SessionOf(s, login) ? 1 : 0;
}

int dh_StopRealPlay(Handle live)
{
    Log(Format("StopRealPlay(12) handle=%lld", static_cast<long long>(live)));
    std::shared_ptr<Stream> st = TakeStream(live, true);
    if (!st)
        return 0;
    StopStreams({st});
    return 1;
}

int dh_Logout(LoginId login)
{
    State& s = S();
    std::vector<std::shared_ptr<Stream>> streams;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Log(Format("CLIENT_Logout(6) login=%lld", static_cast<long long>(login)));
        if (!s.sessions.erase(login))
            return Fail(kInvalidHandle);
        for (auto it = s.streams.begin(); it != s.streams.end();)
        {
            if (it->second->login == login)
            {
                streams.push_back(it->second);
                it = s.streams.erase(it);
            }
            else
                ++it;
        }
        for (auto it = s.finds.begin(); it != s.finds.end();)
            it = it->second.login == login ? s.finds.erase(it) : std::next(it);
    }
    StopStreams(streams);
    return 1;
}

Handle dh_PlayBackByTime(LoginId login, int channel, const Time* begin, const Time* end, void* window,
                      PlaybackPosCallback, intptr_t, PlaybackDataCallback callback, intptr_t user)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("PlayBackByTime(92) login=%lld channel=%d begin=%s end=%s window=%d", static_cast<long long>(login),
               channel, TimeText(begin).c_str(), TimeText(end).c_str(), window ? 1 : 0));
    Session* session = SessionOf(s, login);
    if (!session)
        return 0;
    const devsim::Channel* ch = session->device->channel(channel + 1);
    int64_t from = 0, to = 0;
    if (!ch || !callback || !SecondsOf(begin, &from) || !SecondsOf(end, &to) || to <= from)
        return Fail(kIllegalParam);
    for (const devsim::Recording& rec : ch->recordings)
    {
        if (rec.end_s <= from || rec.start_s >= to)
            continue;
        const int64_t first = static_cast<int64_t>(static_cast<double>((from > rec.start_s ? from : rec.start_s) -
                                                                       rec.start_s) * ch->fps);
        const int64_t last = static_cast<int64_t>(static_cast<double>((to < rec.end_s ? to : rec.end_s) -
                                                                      rec.start_s) * ch->fps);
        auto st = std::make_shared<Stream>();
        st->data_callback = callback;
        st->user = user;
        return StartStream(s, login, *ch, rec.file, false, first, last, st);
    }
    return Fail(kNoRecordFound);
}

int dh_StopPlayBack(Handle playback)
{
    Log(Format("CLIENT_StopPlayBack(26) handle=%lld", static_cast<long long>(playback)));
    std::shared_ptr<Stream> st = TakeStream(playback, false);
    if (!st)
        return 0;
    StopStreams({st});
    return 1;
}

Handle dh_FindFile(LoginId login, int channel, int file_type, const char* card_id, const Time* begin, const Time* end,
                int time_only, int wait_ms)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("FindFile(69) login=%lld channel=%d type=%d card=%s begin=%s end=%s time_only=%d wait_ms=%d",
               static_cast<long long>(login), channel, file_type, card_id ? card_id : "(null)",
               TimeText(begin).c_str(), TimeText(end).c_str(), time_only, wait_ms));
    Session* session = SessionOf(s, login);
    if (!session)
        return 0;
    const devsim::Channel* ch = session->device->channel(channel + 1);
    int64_t from = 0, to = 0;
    if (!ch || !SecondsOf(begin, &from) || !SecondsOf(end, &to) || to < from)
        return Fail(kIllegalParam);
    if (session->device->search_busy_polls != 0)
        return Fail(kNetworkError);  // the device did not answer within the wait time
    Search search;
    search.login = login;
    search.endless = session->device->search_endless;
    for (const devsim::Recording& rec : ch->recordings)
        if (rec.end_s > from && rec.start_s < to)
            search.found.push_back(rec);
    const Handle handle = s.next_id++;
    s.finds[handle] = search;
    g_last_error = kNoError;
    return handle;
}

int dh_FindNextFile(Handle find, RecordFile* out)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.finds.find(find);
    int answer = 0;
    if (it == s.finds.end() || !out)
        g_last_error = kInvalidHandle;
    else if (it->second.next < it->second.found.size() || (it->second.endless && !it->second.found.empty()))
    {
        const size_t index = it->second.endless ? 0 : it->second.next;
        ++it->second.next;
        const devsim::Recording& rec = it->second.found[index];
        std::memset(out, 0, sizeof(*out));
        std::snprintf(out->file_name, sizeof(out->file_name), "%s", rec.name.c_str());
        out->size = static_cast<uint32_t>(rec.size);
        out->start = ToTime(rec.start_s);
        out->end = ToTime(rec.end_s);
        answer = 1;
    }
    if (it == s.finds.end() || !it->second.endless || it->second.next % 1000 == 1)
        Log(Format("FindNextFile(70) handle=%lld -> %d", static_cast<long long>(find), answer));
    return answer;
}

int dh_FindClose(Handle find)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("FindClose(71) handle=%lld", static_cast<long long>(find)));
    return s.finds.erase(find) ? 1 : Fail(kInvalidHandle);
}

int dh_PtzControlEx(LoginId login, int channel, uint32_t code, int p1, int p2, int p3, int stop, void*)
{
    return PtzCall("PTZControlEx(41)", login, channel, code, p1, p2, p3, stop);
}

int dh_PtzControlPreset(LoginId login, int channel, uint32_t code, int p1, int p2, int p3, int stop)
{
    return PtzCall("PTZControlPreset(103)", login, channel, code, p1, p2, p3, stop);
}


}  // extern "C"

// Each entry point has the type its ordinal's declaration names.
static_assert(std::is_same<decltype(&dh_InitEx), InitExFn>::value, "InitEx");
static_assert(std::is_same<decltype(&dh_SetConnectTime), SetConnectTimeFn>::value, "SetConnectTime");
static_assert(std::is_same<decltype(&dh_SetAutoReconnect), SetAutoReconnectFn>::value, "SetAutoReconnect");
static_assert(std::is_same<decltype(&dh_LoginEx2), LoginEx2Fn>::value, "LoginEx2");
static_assert(std::is_same<decltype(&dh_Login), LoginFn>::value, "Login");
static_assert(std::is_same<decltype(&dh_GetLastError), GetLastErrorFn>::value, "GetLastError");
static_assert(std::is_same<decltype(&dh_StartRealPlay), StartRealPlayFn>::value, "StartRealPlay");
static_assert(std::is_same<decltype(&dh_SetRealDataCallBack), SetRealDataCallBackFn>::value, "SetRealDataCallBack");
static_assert(std::is_same<decltype(&dh_MakeKeyFrame), MakeKeyFrameFn>::value, "MakeKeyFrame");
static_assert(std::is_same<decltype(&dh_StopRealPlay), StopRealPlayFn>::value, "StopRealPlay");
static_assert(std::is_same<decltype(&dh_Logout), LogoutFn>::value, "Logout");
static_assert(std::is_same<decltype(&dh_PlayBackByTime), PlayBackByTimeFn>::value, "PlayBackByTime");
static_assert(std::is_same<decltype(&dh_StopPlayBack), StopPlayBackFn>::value, "StopPlayBack");
static_assert(std::is_same<decltype(&dh_FindFile), FindFileFn>::value, "FindFile");
static_assert(std::is_same<decltype(&dh_FindNextFile), FindNextFileFn>::value, "FindNextFile");
static_assert(std::is_same<decltype(&dh_FindClose), FindCloseFn>::value, "FindClose");
static_assert(std::is_same<decltype(&dh_PtzControlEx), PtzControlExFn>::value, "PtzControlEx");
static_assert(std::is_same<decltype(&dh_PtzControlPreset), PtzControlPresetFn>::value, "PtzControlPreset");
