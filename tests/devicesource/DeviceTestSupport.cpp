/*
 * Writes simulated devices out as JSON, reads back the text log the simulation leaves, and
 * collects what a stream delivers so that a test can wait for it and compare it. The path of the
 * log travels inside the configuration, so a CallLog has to be given the same path as
 * WriteDeviceConfig. FrameSink is filled by delivery callbacks while a test thread queries it, so
 * one mutex guards both lists and the blocked flag, and one condition variable announces every
 * change to them. Plug-ins are loaded through a single loader kept for the whole process.
 */
#include "DeviceTestSupport.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

#include "DadiveR3/ClassIds.h"
#include "SimClip.h"
#include "TestPeers.h"
#include "TestSupport.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/StreamRecords.h"
#include "Utils/TextUtils.h"

namespace devtest {

namespace {

// Escapes only quotes and backslashes, so the text must hold no control characters: a"b comes out
// as "a\"b".
std::string Quote(const std::string& s)
{
    std::string out = "\"";
    for (char c : s)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

bool WriteDeviceConfig(const std::string& path, const std::string& call_log, const std::vector<SimDevice>& devices)
{
    std::ostringstream j;
    j << "{\"call_log\": " << Quote(call_log) << ", \"devices\": [";
    for (size_t i = 0; i < devices.size(); ++i)
    {
        const SimDevice& d = devices[i];
        j << (i ? "," : "") << "{\"vendor\": " << Quote(d.vendor) << ", \"address\": " << Quote(d.address)
          << ", \"port\": " << d.port << ", \"user\": " << Quote(d.user) << ", \"password\": " << Quote(d.password)
          << ", \"start_channel\": " << d.start_channel << ", \"busy\": " << (d.busy ? "true" : "false")
          << ", \"search_busy_polls\": " << d.search_busy_polls
          << ", \"search_exception_after\": " << d.search_exception_after
          << ", \"search_unknown_after\": " << d.search_unknown_after
          << ", \"search_endless\": " << (d.search_endless ? "true" : "false")
          << ", \"gone_after_frames\": " << d.gone_after_frames << ", \"channels\": [";
        for (size_t c = 0; c < d.channels.size(); ++c)
        {
            const SimChannel& ch = d.channels[c];
            // A comma goes before every element but the first, so an empty list stays valid JSON.
            // The rate is printed with the stream's default six significant digits: 25 as 25,
            // 29.97 as 29.97.
            j << (c ? "," : "") << "{\"channel\": " << ch.number << ", \"main\": " << Quote(ch.main)
              << ", \"sub\": " << Quote(ch.sub) << ", \"fps\": " << ch.fps << ", \"recordings\": [";
            for (size_t r = 0; r < ch.recordings.size(); ++r)
            {
                const SimRecording& rec = ch.recordings[r];
                j << (r ? "," : "") << "{\"start\": " << Quote(rec.start) << ", \"end\": " << Quote(rec.end)
                  << ", \"file\": " << Quote(rec.file) << ", \"name\": " << Quote(rec.name)
                  << ", \"type\": " << rec.type << "}";
            }
            j << "]}";
        }
        j << "]}";
    }
    j << "]}\n";
    // The text goes to a temporary file in the same directory and is renamed over the target, so a
    // reader finds either the old file or the whole new one, not a half-written one.
    const std::string tmp = path + ".tmp";
    {
        // The inner block closes the stream, and so flushes it, before the rename.
        std::ofstream out(tmp, std::ios::binary);
        out << j.str();
        if (!out)
            return false;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Reads the file afresh on each call. A log that does not exist yet gives an empty list, so a test
// may ask before the first call is logged.
std::vector<std::string> CallLog::lines() const
{
    std::vector<std::string> out;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line))
        out.push_back(line);
    return out;
}

std::vector<std::string> CallLog::matching(const std::string& text) const
{
    std::vector<std::string> out;
    for (const std::string& l : lines())
        if (l.find(text) != std::string::npos)
            out.push_back(l);
    return out;
}

// Counts from the start of the log, not from the moment of the call: to wait for one more match,
// pass the earlier count plus one.
bool CallLog::wait_for(const std::string& text, size_t count, int timeout_ms) const
{
    return WaitUntil([&] { return matching(text).size() >= count; }, timeout_ms);
}

std::vector<std::string> CallLog::since(size_t from) const
{
    std::vector<std::string> all = lines();
    // Also keeps the iterator below inside the list. With five lines, from = 3 returns the last
    // two and from = 5 returns none.
    if (from >= all.size())
        return {};
    return std::vector<std::string>(all.begin() + static_cast<long>(from), all.end());
}

int FrameSink::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    // Set before the lock and the wait, so a test can see that a delivery has entered the sink
    // while it is being held there.
    inside = true;
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait gives up the mutex, so block(false), packets() and count() still work while a
    // delivery is held.
    changed_.wait(lock, [&] { return !blocked_; });
    Delivery d;
    d.kind = kind;
    if (info)
        d.info = *info;
    if (data && len > 0)
        d.data.assign(data, static_cast<size_t>(len));
    packets_.push_back(std::move(d));
    changed_.notify_all();
    inside = false;
    return 0;
}

int FrameSink::decframe_callback(PicturePlanes* planes, PictureInfo* info)
{
    Picture p;
    p.width = info->width;
    p.height = info->height;
    p.frame_type = info->frame_type;
    // Takes the planes as packed, without row padding, and both sizes as even: 640x480 gives
    // 307200 bytes of luma and 76800 for each chroma plane, 460800 in all.
    const size_t luma = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    p.i420.assign(reinterpret_cast<const char*>(planes->y), luma);
    p.i420.append(reinterpret_cast<const char*>(planes->u), luma / 4);
    p.i420.append(reinterpret_cast<const char*>(planes->v), luma / 4);
    std::lock_guard<std::mutex> lock(mutex_);
    pictures_.push_back(std::move(p));
    changed_.notify_all();
    return 0;
}

std::vector<Delivery> FrameSink::packets()
{
    // Hands out a copy made under the lock, so the caller can walk it while more packets arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_;
}

std::vector<Picture> FrameSink::pictures()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return pictures_;
}

size_t FrameSink::count()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return packets_.size();
}

bool FrameSink::wait_for(size_t n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is tested before sleeping, so a count already reached returns at once; false
    // means the time ran out.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return packets_.size() >= n; });
}

bool FrameSink::wait_pictures(size_t n, int timeout_ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pictures_.size() >= n; });
}

void FrameSink::block(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    blocked_ = on;
    changed_.notify_all();
}

namespace {

PluginLoaderEx& StagedLoader()
{
    static PluginLoaderEx loader(ToWide(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"), nullptr);
    return loader;
}

}  // namespace

bool LoadPlugin(const std::string& folder, const std::string& name)
{
    return StagedLoader().LoadPluginFiles(ToWide(folder), ToWide(name), 0, 1) > 0;
}

bool LoadMediaPipeline()
{
    // The static makes the load happen once per process, and a failed load is remembered as well.
    static const bool loaded = LoadPlugin("/private/Codec/StreamCodec/MediaPipeline", "MediaPipeline");
    return loaded;
}

XComPtr<Ix_CodecStreamPlayer> CreatePlayer(int strategy, ICodecSink* sink)
{
    XComPtr<Ix_CodecStreamPlayer> player;
    player.create(ClassId(clsid::kCodecStreamPlayer));
    // When the class cannot be created the pointer is returned empty, so callers have to test it
    // before use.
    if (player)
    {
        player->set_stream_strategy(strategy);
        player->set_callback(sink);
    }
    return player;
}

size_t StreamProcessCount()
{
    size_t n = 0;
    // Linux cuts a process name to 15 characters, which is why the prefix stops in the middle of a
    // word. State Z is a child that has exited but has not been reaped, and it does not count as
    // running.
    for (const ChildInfo& c : ChildrenOfThisProcess())
        if (c.name.rfind("SourceProcessHo", 0) == 0 && c.state != 'Z')
            ++n;
    return n;
}

std::vector<std::string> ClipFrames(const std::string& path)
{
    std::vector<std::string> out;
    std::string error;
    // A clip that cannot be loaded gives an empty list and the error text is dropped, so tests
    // check for frames themselves.
    auto clip = devsim::LoadClip(path, &error);
    if (clip)
        for (const auto& f : clip->frames)
            out.emplace_back(reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
    return out;
}

bool IsHeader(const Delivery& d)
{
    return StreamHeader1::IsHeader(d.data.data(), static_cast<int>(d.data.size()));
}

int HeaderCodec(const Delivery& d)
{
    // -1 stands for a packet that is not a stream header, so a comparison with a real codec fails
    // instead of reading frame bytes as a number.
    return IsHeader(d) ? StreamHeader1::ReadInt(d.data.data(), StreamHeader1::kCodecOffset) : -1;
}

}  // namespace devtest
