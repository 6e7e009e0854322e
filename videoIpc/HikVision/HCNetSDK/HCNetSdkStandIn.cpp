// Our stand-in of Hikvision's device network SDK: the calls HikvisionSource makes, answered by
// devices simulated from the configuration (videoIpc/DeviceSim). Live view sends the channel's
// clip as MPEG-PS, muxed with the system's own PS muxer and cut at random sizes, at the clip's
// rate; playback by time sends the recordings' frames as elementary-stream packets; record
// search, PTZ, logins with their failures and the SDK's error codes behave as a device's do.
#define HIKNETSDK_BUILD
#include "VendorSdk/HikNetSdk.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

#include "ClipPlayer.h"
#include "DeviceSource/DeviceTime.h"
#include "DeviceSource/PsMuxer.h"
#include "Format.h"
#include "SimDevices.h"

using devsim::Bounded;
using devsim::Format;

namespace {

// The stand-in's error codes (NET_DVR_Error.ini next to HikvisionSource names them).
enum ErrorCode : uint32_t
{
    kNoError = 0,
    kPasswordError = 1,
    kNotInitialised = 3,
    kChannelError = 4,
    kNetworkFailConnect = 7,
    kOrderError = 12,
    kParameterError = 17,
    kNoFile = 23,
    kUserNotExist = 47,
    kMaxUserNum = 52,
};

// Kept for each thread, so a caller does not read an error that another thread just caused.
// Several calls leave it alone on success, so it is meaningful only after a failure.
thread_local uint32_t t_last_error = kNoError;

// Records the error and gives 0, the failure value of calls that return HikBool. Calls that return
// a handle use Fail(code) - 1, which is -1, because 0 is a valid handle.
HikBool Fail(uint32_t code)
{
    t_last_error = code;
    return 0;
}

// Built on first use and shared by the whole process. The address of NET_DVR_Init is the anchor by
// which ConfigPath finds this library's folder.
devsim::SimDevices& Devices()
{
    static devsim::SimDevices devices("hikvision", reinterpret_cast<const void*>(&NET_DVR_Init));
    return devices;
}

void Log(const std::string& line)
{
    Devices().log(line);
}

DeviceTime ToDeviceTime(const HikTime& t)
{
    DeviceTime d;
    d.year = static_cast<int>(t.year);
    d.month = static_cast<int>(t.month);
    d.day = static_cast<int>(t.day);
    d.hour = static_cast<int>(t.hour);
    d.minute = static_cast<int>(t.minute);
    d.second = static_cast<int>(t.second);
    return d;
}

// Local seconds of an SDK time, or false when it names no real time.
bool SecondsOf(const HikTime& t, int64_t* seconds)
{
    // The check is to write the time as text and read it back with the parser that also checks the
    // configured recordings.
    DeviceTime checked;
    if (!ParseDeviceTime(FormatDeviceTime(ToDeviceTime(t)), &checked))
        return false;
    *seconds = LocalSeconds(checked);
    return true;
}

HikTime ToHikTime(int64_t seconds)
{
    const DeviceTime d = LocalTimeOf(seconds);
    HikTime t;
    t.year = static_cast<uint32_t>(d.year);
    t.month = static_cast<uint32_t>(d.month);
    t.day = static_cast<uint32_t>(d.day);
    t.hour = static_cast<uint32_t>(d.hour);
    t.minute = static_cast<uint32_t>(d.minute);
    t.second = static_cast<uint32_t>(d.second);
    return t;
}

// One login. The pointer holds the configuration read at that login, so a later reload does not
// change the device under an open session.
struct Session
{
    std::shared_ptr<const devsim::Device> device;
};

// Held by shared_ptr, so a stop can take it out of the map under the lock and join its thread
// afterwards.
struct LiveStream
{
    int handle = -1;
    int user = -1;
    std::unique_ptr<devsim::ClipPlayer> player;
};

// One playback by time. NET_DVR_PlayBackByTime_V40 fills in the clip and range; the player is made
// only when kHikPlayStart arrives. Frames are counted from the start of the recording, not of the
// range.
struct Playback
{
    int handle = -1;
    int user = -1;
    std::shared_ptr<const devsim::Clip> clip;
    double fps = 25;
    int64_t recording_start_s = 0;
    int64_t from_s = 0;  // the range that plays
    int64_t to_s = 0;
    std::mutex mutex;  // guards the callback
    HikPlaybackESCallback callback = nullptr;
    void* callback_user = nullptr;
    // Declared last, so it is destroyed first: its thread is joined before the mutex and callback
    // it uses go away.
    std::unique_ptr<devsim::ClipPlayer> player;

    // In a recording that starts at second 1000 and plays at 25 fps, second 1010 is frame 250.
    int64_t frame_at(int64_t seconds) const
    {
        return static_cast<int64_t>(static_cast<double>(seconds - recording_start_s) * fps);
    }
    // Seconds played since from_s. With from_s 1010 in a recording from 1000 at 25 fps, position
    // 500 is second 1020, so 10. Play starts at the key frame at or before from_s, say frame 240
    // or second 1009.6, and such a lead-in counts as 0.
    double played_seconds() const
    {
        const int64_t k = player ? player->position() : frame_at(from_s);
        const double t = static_cast<double>(recording_start_s) + static_cast<double>(k) / fps;
        return t < static_cast<double>(from_s) ? 0 : t - static_cast<double>(from_s);
    }
};

// One record search: a copy of the matches taken when it was opened, so fetching results needs
// neither the session nor the device.
struct Search
{
    int user = -1;
    std::vector<devsim::Recording> found;
    size_t next = 0;
    int busy_left = 0;  // -1: always
    // With 2, two results are given and the next call answers with the failure; -1 turns it off.
    int exception_after = -1;
    int unknown_after = -1;
};

// What is open in this process. The mutex guards the maps and counters; handles only count up, so
// a closed handle does not come to mean another stream.
struct State
{
    std::mutex mutex;
    bool initialised = false;
    int next_user = 0;
    int next_live = 0;
    int next_playback = 0;
    int next_find = 0;
    std::map<int, Session> sessions;
    std::map<int, std::shared_ptr<LiveStream>> lives;
    std::map<int, std::shared_ptr<Playback>> playbacks;
    std::map<int, Search> finds;
};

State& S()
{
    static State state;
    return state;
}

// The configured channel of an SDK channel number, or null.
const devsim::Channel* ChannelOf(const devsim::Device& device, int sdk_channel)
{
    // With start_channel 33, SDK channel 34 is configured channel 2. A start of 0 or less means
    // the numbers are used as they are.
    const int number = device.start_channel > 0 ? sdk_channel - device.start_channel + 1 : sdk_channel;
    return device.channel(number);
}

// Sends one live stream: the media header once, then PS chunks of random sizes.
class LiveSender
{
public:
    // Every this many frames the call log shows how far a live view has come.
    static const int kProgressFrames = 10;

    // The random sizes are seeded from the handle alone, so the same handle gets the same cuts in
    // each run. The first size is drawn here, since send() compares against one already chosen.
    LiveSender(int handle, std::shared_ptr<const devsim::Device> device, std::shared_ptr<const devsim::Clip> clip,
               double fps, HikRealDataCallback callback, void* user)
        : handle_(handle), device_(std::move(device)), clip_(std::move(clip)), fps_(fps), callback_(callback),
          user_(user), random_(static_cast<unsigned>(handle) * 7919u + 17u)
    {
        next_size_ = chunk_size();
    }

    // Runs on the player's thread, so its members need no lock. A frame is muxed into pending_,
    // whole chunks are cut off the front, and the rest waits for the next frame. False ends the
    // player.
    bool send(int64_t k, const devsim::ClipFrame& frame)
    {
        if (!header_sent_)
        {
            header_sent_ = true;
            auto header = psmux::MediaHeader(clip_->codec_id);
            callback_(handle_, kHikDataSystemHeader, header.data(), static_cast<uint32_t>(header.size()), user_);
        }
        // Time in 90 kHz units: frame 50 at 25 fps is 180000, or 2 s. As k goes on counting when
        // the clip repeats, the clock does not jump back.
        const uint64_t clock = static_cast<uint64_t>(static_cast<double>(k) * 90000.0 / fps_);
        psmux::AppendFrame(&pending_, frame.bytes.data(), frame.bytes.size(), frame.key, clip_->codec_id, clock);
        size_t at = 0;
        // With 10000 bytes pending and sizes drawn as 4000, 5000 and 3000, two chunks go out and
        // 1000 bytes stay. Chunks therefore ignore frame borders, and a receiver has to join them
        // again.
        while (pending_.size() - at >= next_size_)
        {
            callback_(handle_, kHikDataStream, pending_.data() + at, static_cast<uint32_t>(next_size_), user_);
            at += next_size_;
            next_size_ = chunk_size();
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(at));
        if (++frames_ % kProgressFrames == 0)
            Log(Format("live handle=%d frames=%d", handle_, frames_));
        // The frame that reaches the limit is still muxed and its full chunks sent. Marking the
        // device as dropped makes SessionOf fail for its other sessions too, and new logins find
        // no device.
        if (device_->gone_after_frames > 0 && frames_ >= device_->gone_after_frames)
        {
            Devices().drop(*device_);
            Log(Format("device %s:%d dropped off after %d frames", device_->address.c_str(), device_->port, frames_));
            return false;
        }
        return true;
    }

private:
    // At least 1, or the loop in send() would not advance.
    size_t chunk_size() { return std::uniform_int_distribution<size_t>(1, 16384)(random_); }

    const int handle_;
    const std::shared_ptr<const devsim::Device> device_;
    const std::shared_ptr<const devsim::Clip> clip_;
    const double fps_;
    const HikRealDataCallback callback_;
    void* const user_;
    std::mt19937 random_;
    std::vector<uint8_t> pending_;
    size_t next_size_ = 0;
    bool header_sent_ = false;
    int frames_ = 0;
};

// Called on the player's thread. It hands over the frame as one packet, with a file header packet
// before the first, and returns true throughout, so play ends only by a stop or at the end of the
// range.
bool SendPlaybackFrame(Playback* pb, int64_t k, const devsim::ClipFrame& frame, bool* header_sent)
{
    HikPlaybackESCallback callback;
    void* user;
    {
        // Both are copied under the lock and used after it, so the pair fits together and the
        // callback may register another one without a deadlock.
        std::lock_guard<std::mutex> lock(pb->mutex);
        callback = pb->callback;
        user = pb->callback_user;
    }
    // Frames due before a callback is set are passed over while the timeline moves on. The header
    // does not count as sent, so it still comes first later.
    if (!callback)
        return true;
    HikPacketInfo info;
    std::memset(&info, 0, sizeof(info));
    if (!*header_sent)
    {
        *header_sent = true;
        auto header = psmux::MediaHeader(pb->clip->codec_id);
        info.packet_type = kHikPacketFileHeader;
        info.buffer = header.data();
        info.size = static_cast<uint32_t>(header.size());
        callback(pb->handle, &info, user);
        std::memset(&info, 0, sizeof(info));
    }
    // Frame 30 at 25 fps of a recording that starts at second 1000 gives 1001200 ms, stamped as
    // second 1001 and 200 ms.
    const int64_t ms = pb->recording_start_s * 1000 + static_cast<int64_t>(static_cast<double>(k) * 1000.0 / pb->fps);
    const DeviceTime t = LocalTimeOf(ms / 1000);
    info.packet_type = frame.kind == 'I' ? kHikPacketIFrame : frame.kind == 'B' ? kHikPacketBFrame : kHikPacketPFrame;
    info.year = static_cast<uint32_t>(t.year);
    info.month = static_cast<uint32_t>(t.month);
    info.day = static_cast<uint32_t>(t.day);
    info.hour = static_cast<uint32_t>(t.hour);
    info.minute = static_cast<uint32_t>(t.minute);
    info.second = static_cast<uint32_t>(t.second);
    info.millisecond = static_cast<uint32_t>(ms % 1000);
    info.width = static_cast<uint32_t>(pb->clip->width);
    info.height = static_cast<uint32_t>(pb->clip->height);
    info.frame_rate = static_cast<uint32_t>(pb->fps + 0.5);
    // The struct wants a non-const pointer, but these bytes belong to the cached clip that other
    // streams may play too, so a callback must not write to them.
    info.buffer = const_cast<uint8_t*>(frame.bytes.data());
    info.size = static_cast<uint32_t>(frame.bytes.size());
    callback(pb->handle, &info, user);
    return true;
}

// The session of a login id, under the state lock; null with the error set.
Session* SessionOf(State& s, int user_id)
{
    auto it = s.sessions.find(user_id);
    if (it == s.sessions.end())
    {
        t_last_error = kUserNotExist;
        return nullptr;
    }
    // A dropped device keeps its session entry until logout, but calls that look it up fail as a
    // lost connection.
    if (Devices().dropped(*it->second.device))
    {
        t_last_error = kNetworkFailConnect;
        return nullptr;
    }
    // Points into the map, so use it only while the state lock is held.
    return &it->second;
}

// Carries out a control code for both NET_DVR_PlayBackControl calls. The state lock covers only
// the lookup; the shared_ptr then keeps the playback alive if another thread removes it meanwhile.
HikBool Control(int handle, uint32_t code, uint32_t in_value, uint32_t* out_value)
{
    State& s = S();
    std::shared_ptr<Playback> pb;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.playbacks.find(handle);
        if (it == s.playbacks.end())
            return Fail(kParameterError);
        pb = it->second;
    }
    switch (code)
    {
    case kHikPlayStart:
        // A second start succeeds and changes nothing; it does not end a pause, which takes
        // kHikPlayRestart.
        if (!pb->player)
        {
            auto header_sent = std::make_shared<bool>(false);
            // A plain pointer, since a shared_ptr in the lambda would make the playback own itself
            // through its player and never be freed.
            Playback* raw = pb.get();
            // Second 10 to second 20 of the recording at 25 fps is frame 250 up to, not including,
            // 500. The header flag is shared, so copies of the lambda see the same one.
            pb->player.reset(new devsim::ClipPlayer(
                pb->clip, pb->fps, pb->frame_at(pb->from_s), pb->frame_at(pb->to_s),
                [raw, header_sent](int64_t k, const devsim::ClipFrame& f) {
                    return SendPlaybackFrame(raw, k, f, header_sent.get());
                }));
            pb->player->start();
        }
        return 1;
    case kHikPlayPause:
    case kHikPlayRestart:
    case kHikPlayFast:
    case kHikPlaySlow:
    case kHikPlaySetPos:
        if (!pb->player)
            return Fail(kOrderError);
        if (code == kHikPlayPause || code == kHikPlayRestart)
            pb->player->set_paused(code == kHikPlayPause);
        else if (code == kHikPlayFast)
            pb->player->faster();
        else if (code == kHikPlaySlow)
            pb->player->slower();
        else
        {
            // The position is a percentage of the playing range, not of the recording.
            if (in_value > 100)
                return Fail(kParameterError);
            // Range 1010 to 1110 and 50 percent give second 1060; in a recording from 1000 at 25
            // fps that is frame 1500, from which seek() steps back to a key frame.
            const double target = static_cast<double>(pb->from_s) +
                                  static_cast<double>(pb->to_s - pb->from_s) * in_value / 100.0;
            pb->player->seek(static_cast<int64_t>((target - static_cast<double>(pb->recording_start_s)) * pb->fps));
        }
        return 1;
    case kHikPlayGetPos:
    case kHikPlayGetTime:
    {
        if (!out_value)
            return Fail(kParameterError);
        const double played = pb->played_seconds();
        const double length = static_cast<double>(pb->to_s - pb->from_s);
        // Time is whole seconds played within the range, not a clock time; position is a
        // percentage, so 15 of 60 seconds is 25. Fractions are cut off.
        if (code == kHikPlayGetTime)
            *out_value = static_cast<uint32_t>(played);
        else
            *out_value = length > 0 ? static_cast<uint32_t>(played * 100.0 / length) : 0;
        return 1;
    }
    default:
        return Fail(kParameterError);
    }
}

// Stops streams outside the state lock: a stop waits for a callback in progress.
void StopAll(std::vector<std::shared_ptr<LiveStream>> lives, std::vector<std::shared_ptr<Playback>> playbacks)
{
    for (auto& l : lives)
        if (l->player)
            l->player->stop();
    for (auto& p : playbacks)
        if (p->player)
            p->player->stop();
}

// Ends a session with what was opened through it. Entries leave the maps under the lock, so no
// other call can find them; the players are stopped after it, because a stop waits for a callback
// that may itself be waiting for the state lock.
HikBool LogoutImpl(const char* name, int user_id)
{
    State& s = S();
    std::vector<std::shared_ptr<LiveStream>> lives;
    std::vector<std::shared_ptr<Playback>> playbacks;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Log(Format("%s user=%d", name, user_id));
        if (!s.sessions.erase(user_id))
            return Fail(kUserNotExist);
        for (auto it = s.lives.begin(); it != s.lives.end();)
        {
            if (it->second->user == user_id)
            {
                lives.push_back(it->second);
                it = s.lives.erase(it);
            }
            else
                ++it;
        }
        for (auto it = s.playbacks.begin(); it != s.playbacks.end();)
        {
            if (it->second->user == user_id)
            {
                playbacks.push_back(it->second);
                it = s.playbacks.erase(it);
            }
            else
                ++it;
        }
        // Searches have no thread, so removing them is enough.
        for (auto it = s.finds.begin(); it != s.finds.end();)
            it = it->second.user == user_id ? s.finds.erase(it) : std::next(it);
    }
    StopAll(lives, playbacks);
    return 1;
}

}  // namespace

HikBool NET_DVR_Init()
{
    // Before the log line, because the log's path comes from the configuration; until the first
    // load it is empty and lines are dropped.
    Devices().reload();
    Log("NET_DVR_Init");
    std::lock_guard<std::mutex> lock(S().mutex);
    S().initialised = true;
    return 1;
}

HikBool NET_DVR_SetConnectTime(uint32_t wait_ms, uint32_t tries)
{
    // Only logged: no later call reads these values.
    Log(Format("NET_DVR_SetConnectTime wait_ms=%u tries=%u", wait_ms, tries));
    return 1;
}

HikBool NET_DVR_SetReconnect(uint32_t interval_ms, int enable)
{
    Log(Format("NET_DVR_SetReconnect interval_ms=%u enable=%d", interval_ms, enable));
    return 1;
}

uint32_t NET_DVR_GetLastError()
{
    return t_last_error;
}

// Returns a session id from 0 up, or -1 with the error set. The state lock is not held while the
// configuration file is read.
int NET_DVR_Login_V40(const HikLoginInfo* login, HikDeviceInfo* device_info)
{
    t_last_error = kNoError;
    if (!login)
        return Fail(kParameterError) - 1;
    // The fields are fixed-size arrays, so reading stops at their size even when there is no
    // terminator.
    const std::string address = Bounded(login->device_address, sizeof(login->device_address));
    const std::string user = Bounded(login->user_name, sizeof(login->user_name));
    const std::string password = Bounded(login->password, sizeof(login->password));
    std::shared_ptr<const devsim::Device> device;
    State& s = S();
    bool initialised;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        initialised = s.initialised;
    }
    // Without NET_DVR_Init no device is asked. Below, an unknown user and a wrong password give
    // the same code, and a device not found or dropped reads as a failed connection.
    const devsim::LoginResult result =
        initialised ? Devices().login(address, login->port, user, password, &device) : devsim::LoginResult::kNoDevice;
    int id = -1;
    if (!initialised)
        t_last_error = kNotInitialised;
    else if (result == devsim::LoginResult::kOk)
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        id = s.next_user++;
        s.sessions[id].device = device;
        if (device_info)
        {
            std::memset(device_info, 0, sizeof(*device_info));
            device_info->start_channel = device->start_channel;
            device_info->channel_count = static_cast<int>(device->channels.size());
            std::snprintf(device_info->serial_number, sizeof(device_info->serial_number), "SIM-%s-%d",
                          device->address.c_str(), device->port);
        }
    }
    else if (result == devsim::LoginResult::kBadPassword || result == devsim::LoginResult::kBadUser)
        t_last_error = kPasswordError;
    else if (result == devsim::LoginResult::kBusy)
        t_last_error = kMaxUserNum;
    else
        t_last_error = kNetworkFailConnect;
    Log(Format("NET_DVR_Login_V40 address=%s port=%u user=%s async=%d -> %d error=%u", address.c_str(),
               login->port, user.c_str(), login->async_login, id, t_last_error));
    return id;
}

HikBool NET_DVR_Logout(int user_id)
{
    return LogoutImpl("NET_DVR_Logout", user_id);
}

HikBool NET_DVR_Logout_V30(int user_id)
{
    return LogoutImpl("NET_DVR_Logout_V30", user_id);
}

// Checks the request, then starts a player that feeds a LiveSender. The state lock is held
// throughout, so data may reach the callback before the handle is returned, but no other call can
// look for the stream before it is in the map.
int NET_DVR_RealPlay_V30(int user_id, const HikPreviewInfo* preview, HikRealDataCallback callback, void* user,
                         int blocked)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!preview)
        return Fail(kParameterError) - 1;
    Log(Format("NET_DVR_RealPlay_V30 user=%d channel=%d link_mode=0x%08x protocol=%d window=%d blocked=%d",
               user_id, preview->channel, preview->link_mode, preview->protocol_type, preview->window ? 1 : 0,
               blocked));
    Session* session = SessionOf(s, user_id);
    if (!session)
        return -1;
    const devsim::Channel* channel = ChannelOf(*session->device, preview->channel);
    if (!channel)
        return Fail(kChannelError) - 1;
    const bool sub = (preview->link_mode & kHikLinkSubStream) != 0;
    // A channel with no sub clip shows its main clip instead.
    const std::string path = sub && !channel->sub_clip.empty() ? channel->sub_clip : channel->main_clip;
    std::string error;
    std::shared_ptr<const devsim::Clip> clip = devsim::LoadClip(path, &error);
    if (!clip || !callback)
    {
        Log("NET_DVR_RealPlay_V30 " + (clip ? std::string("no callback") : error));
        return Fail(kParameterError) - 1;
    }
    auto live = std::make_shared<LiveStream>();
    live->handle = s.next_live++;
    live->user = user_id;
    auto sender = std::make_shared<LiveSender>(live->handle, session->device, clip, channel->fps, callback, user);
    // From frame 0 with no end: the clip repeats until a stop or until send() returns false.
    live->player.reset(new devsim::ClipPlayer(clip, channel->fps, 0, -1, [sender](int64_t k, const devsim::ClipFrame& f) {
        return sender->send(k, f);
    }));
    live->player->start();
    s.lives[live->handle] = live;
    t_last_error = kNoError;
    return live->handle;
}

// The entry is removed under the lock, then the stop waits for a callback in progress; when called
// from another thread than the player's, no data arrives after it returns.
HikBool NET_DVR_StopRealPlay(int real_handle)
{
    State& s = S();
    std::shared_ptr<LiveStream> live;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Log(Format("NET_DVR_StopRealPlay handle=%d", real_handle));
        auto it = s.lives.find(real_handle);
        if (it == s.lives.end())
            return Fail(kParameterError);
        live = it->second;
        s.lives.erase(it);
    }
    live->player->stop();
    return 1;
}

// Checks session and channel and changes nothing in the stream, whose key frames come where the
// clip has them.
static HikBool KeyFrame(const char* name, int user_id, int channel)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("%s user=%d channel=%d", name, user_id, channel));
    Session* session = SessionOf(s, user_id);
    if (!session)
        return 0;
    return ChannelOf(*session->device, channel) ? 1 : Fail(kChannelError);
}

HikBool NET_DVR_MakeKeyFrame(int user_id, int channel)
{
    return KeyFrame("NET_DVR_MakeKeyFrame", user_id, channel);
}

HikBool NET_DVR_MakeKeyFrameSub(int user_id, int channel)
{
    return KeyFrame("NET_DVR_MakeKeyFrameSub", user_id, channel);
}

// Nothing moves: the command is logged unchecked, and the answer depends only on session and
// channel.
HikBool NET_DVR_PTZControl_Other(int user_id, int channel, uint32_t command, uint32_t stop)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("NET_DVR_PTZControl_Other user=%d channel=%d command=%u stop=%u", user_id, channel, command, stop));
    Session* session = SessionOf(s, user_id);
    if (!session)
        return 0;
    return ChannelOf(*session->device, channel) ? 1 : Fail(kChannelError);
}

// Prepares a playback without starting it: frames reach the caller only after
// NET_DVR_SetPlayBackESCallBack and kHikPlayStart. It plays the first configured recording that
// overlaps the range and goes no further than that recording.
int NET_DVR_PlayBackByTime_V40(int user_id, const HikPlaybackCond* cond)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!cond)
        return Fail(kParameterError) - 1;
    const std::string start = FormatDeviceTime(ToDeviceTime(cond->start));
    const std::string stop = FormatDeviceTime(ToDeviceTime(cond->stop));
    Log(Format("NET_DVR_PlayBackByTime_V40 user=%d channel=%d start=%s stop=%s", user_id, cond->channel,
               start.c_str(), stop.c_str()));
    Session* session = SessionOf(s, user_id);
    if (!session)
        return -1;
    const devsim::Channel* channel = ChannelOf(*session->device, cond->channel);
    if (!channel)
        return Fail(kChannelError) - 1;
    int64_t from = 0, to = 0;
    if (!SecondsOf(cond->start, &from) || !SecondsOf(cond->stop, &to) || to <= from)
        return Fail(kParameterError) - 1;
    for (const devsim::Recording& rec : channel->recordings)
    {
        // Ends are exclusive: a recording from 10:00 to 11:00 does not match a request from 11:00.
        if (rec.end_s <= from || rec.start_s >= to)
            continue;
        std::string error;
        auto clip = devsim::LoadClip(rec.file, &error);
        // A recording whose clip does not load fails the call; a later match is not tried.
        if (!clip)
        {
            Log("NET_DVR_PlayBackByTime_V40 " + error);
            return Fail(kNoFile) - 1;
        }
        auto pb = std::make_shared<Playback>();
        pb->handle = s.next_playback++;
        pb->user = user_id;
        pb->clip = clip;
        pb->fps = channel->fps;
        pb->recording_start_s = rec.start_s;
        // The overlap of both: 10:30 to 12:00 on a recording from 10:00 to 11:00 plays 10:30 to
        // 11:00.
        pb->from_s = from > rec.start_s ? from : rec.start_s;
        pb->to_s = to < rec.end_s ? to : rec.end_s;
        s.playbacks[pb->handle] = pb;
        t_last_error = kNoError;
        return pb->handle;
    }
    return Fail(kNoFile) - 1;
}

// May be called before or during play; a null callback makes frames pass unseen again. The state
// lock is released before the playback's own is taken, so the two are not held together.
HikBool NET_DVR_SetPlayBackESCallBack(int playback_handle, HikPlaybackESCallback callback, void* user)
{
    State& s = S();
    std::shared_ptr<Playback> pb;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Log(Format("NET_DVR_SetPlayBackESCallBack handle=%d", playback_handle));
        auto it = s.playbacks.find(playback_handle);
        if (it == s.playbacks.end())
            return Fail(kParameterError);
        pb = it->second;
    }
    std::lock_guard<std::mutex> lock(pb->mutex);
    pb->callback = callback;
    pb->callback_user = user;
    return 1;
}

HikBool NET_DVR_PlayBackControl_V40(int playback_handle, uint32_t code, const void* in, uint32_t in_len, void* out,
                                   uint32_t* out_len)
{
    Log(Format("NET_DVR_PlayBackControl_V40 handle=%d code=%u", playback_handle, code));
    uint32_t in_value = 0;
    // The buffers are untyped, so values are copied with memcpy, which needs no alignment. A
    // missing or short input counts as 0.
    if (in && in_len >= sizeof(uint32_t))
        std::memcpy(&in_value, in, sizeof(in_value));
    uint32_t value = 0;
    const HikBool ok = Control(playback_handle, code, in_value, &value);
    // Written only when the caller's buffer has room, and out_len then tells the size used. Codes
    // with no result write 0.
    if (ok && out && out_len && *out_len >= sizeof(uint32_t))
    {
        std::memcpy(out, &value, sizeof(value));
        *out_len = sizeof(value);
    }
    return ok;
}

HikBool NET_DVR_PlayBackControl(int playback_handle, uint32_t code, uint32_t in_value, uint32_t* out_value)
{
    Log(Format("NET_DVR_PlayBackControl handle=%d code=%u in=%u", playback_handle, code, in_value));
    uint32_t value = 0;
    const HikBool ok = Control(playback_handle, code, in_value, &value);
    if (ok && out_value)
        *out_value = value;
    return ok;
}

HikBool NET_DVR_StopPlayBack(int playback_handle)
{
    State& s = S();
    std::shared_ptr<Playback> pb;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        Log(Format("NET_DVR_StopPlayBack handle=%d", playback_handle));
        auto it = s.playbacks.find(playback_handle);
        if (it == s.playbacks.end())
            return Fail(kParameterError);
        pb = it->second;
        s.playbacks.erase(it);
    }
    // There is no player when kHikPlayStart was not called.
    if (pb->player)
        pb->player->stop();
    return 1;
}

// Opens a search: the matches and the device's search settings are copied into it, and
// NET_DVR_FindNextFile_V30 hands the matches out one by one. Only channel and time range select;
// the other conditions are just logged.
int NET_DVR_FindFile_V40(int user_id, const HikFileCond* cond)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!cond)
        return Fail(kParameterError) - 1;
    const std::string start = FormatDeviceTime(ToDeviceTime(cond->start));
    const std::string stop = FormatDeviceTime(ToDeviceTime(cond->stop));
    Log(Format("NET_DVR_FindFile_V40 user=%d channel=%d file_type=%u locked=%u card=%d start=%s stop=%s quick=%d",
               user_id, cond->channel, cond->file_type, cond->is_locked, cond->use_card_number, start.c_str(),
               stop.c_str(), cond->quick_search));
    Session* session = SessionOf(s, user_id);
    if (!session)
        return -1;
    const devsim::Channel* channel = ChannelOf(*session->device, cond->channel);
    if (!channel)
        return Fail(kChannelError) - 1;
    int64_t from = 0, to = 0;
    // Equal times are allowed here, unlike for playback, and find a recording that spans that
    // moment.
    if (!SecondsOf(cond->start, &from) || !SecondsOf(cond->stop, &to) || to < from)
        return Fail(kParameterError) - 1;
    Search search;
    search.user = user_id;
    for (const devsim::Recording& rec : channel->recordings)
        if (rec.end_s > from && rec.start_s < to)
            search.found.push_back(rec);
    search.busy_left = session->device->search_busy_polls;
    search.exception_after = session->device->search_exception_after;
    search.unknown_after = session->device->search_unknown_after;
    const int handle = s.next_find++;
    s.finds[handle] = search;
    t_last_error = kNoError;
    return handle;
}

// One answer per call, with the checks in fixed order: still searching, a configured failure, a
// configured unknown code, nothing found, no more, and at last a result.
int NET_DVR_FindNextFile_V30(int find_handle, HikFindData* found)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.finds.find(find_handle);
    if (it == s.finds.end() || !found)
        return Fail(kParameterError) - 1;
    Search& search = it->second;
    int answer;
    // A setting of 2 gives two searching answers and then results; -1 is not counted down, so the
    // search stays busy for good.
    if (search.busy_left != 0)
    {
        if (search.busy_left > 0)
            --search.busy_left;
        answer = kHikFindSearching;
    }
    else if (search.exception_after >= 0 && search.next >= static_cast<size_t>(search.exception_after))
        answer = kHikFindException;
    else if (search.unknown_after >= 0 && search.next >= static_cast<size_t>(search.unknown_after))
        answer = 1999;  // an answer the SDK's callers do not know
    else if (search.found.empty())
        answer = kHikFindNoFile;
    else if (search.next >= search.found.size())
        answer = kHikFindNoMore;
    else
    {
        // Moves on only when a result is given, so busy answers do not use up results.
        const devsim::Recording& rec = search.found[search.next++];
        std::memset(found, 0, sizeof(*found));
        std::snprintf(found->file_name, sizeof(found->file_name), "%s", rec.name.c_str());
        found->start = ToHikTime(rec.start_s);
        found->stop = ToHikTime(rec.end_s);
        found->file_size = static_cast<uint32_t>(rec.size);
        found->file_type = static_cast<uint8_t>(rec.type);
        answer = kHikFindFile;
    }
    Log(Format("NET_DVR_FindNextFile_V30 handle=%d -> %d", find_handle, answer));
    return answer;
}

HikBool NET_DVR_FindClose_V30(int find_handle)
{
    State& s = S();
    std::lock_guard<std::mutex> lock(s.mutex);
    Log(Format("NET_DVR_FindClose_V30 handle=%d", find_handle));
    // A handle closed twice, or already ended by a logout, gives the parameter error.
    return s.finds.erase(find_handle) ? 1 : Fail(kParameterError);
}
