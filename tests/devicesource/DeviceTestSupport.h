// What the device-source tests share: simulated devices written as the SDK stand-ins'
// configuration, their call log, a sink that keeps every packet and picture, MediaPipeline's
// player from the test stage, and the child stream processes of this test.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/XComPtr.h"
#include "Utils/CodecSink.h"

namespace devtest {

struct SimRecording
{
    std::string start;
    std::string end;
    std::string file;
    std::string name;
    int type = 1;
};

struct SimChannel
{
    int number = 1;
    std::string main;
    std::string sub;
    double fps = 25;
    std::vector<SimRecording> recordings;
};

struct SimDevice
{
    std::string vendor;  // "hikvision" or "dahua"
    std::string address = "127.0.0.1";
    int port = 8000;
    std::string user = "admin";
    std::string password;
    int start_channel = 1;
    bool busy = false;
    int search_busy_polls = 0;
    int search_exception_after = -1;
    int search_unknown_after = -1;
    bool search_endless = false;
    int gone_after_frames = 0;
    std::vector<SimChannel> channels;
};

// Writes the stand-ins' configuration file.
bool WriteDeviceConfig(const std::string& path, const std::string& call_log, const std::vector<SimDevice>& devices);

// The stand-ins' call log.
class CallLog
{
public:
    explicit CallLog(const std::string& path) : path_(path) {}
    const std::string& path() const { return path_; }
    std::vector<std::string> lines() const;
    // Lines containing `text` (all of them, in order).
    std::vector<std::string> matching(const std::string& text) const;
    // True once `count` lines contain `text`.
    bool wait_for(const std::string& text, size_t count, int timeout_ms) const;
    size_t size() const { return lines().size(); }
    // Lines written after the first `from`.
    std::vector<std::string> since(size_t from) const;

private:
    std::string path_;
};

struct Delivery
{
    int kind = 0;
    FrameInfo info{};
    std::string data;
};

struct Picture
{
    int width = 0;
    int height = 0;
    int frame_type = 0;
    std::string i420;
};

class FrameSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override;

    std::vector<Delivery> packets();
    std::vector<Picture> pictures();
    size_t count();
    bool wait_for(size_t packets, int timeout_ms);
    bool wait_pictures(size_t pictures, int timeout_ms);

    // While set, every delivery waits inside the sink until it is cleared.
    void block(bool on);
    std::atomic<bool> inside{false};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivery> packets_;
    std::vector<Picture> pictures_;
    bool blocked_ = false;
};

// Loads MediaPipeline, or a plug-in below the install root ("/private/..."), from the test
// stage through the plug-in manager.
bool LoadMediaPipeline();
bool LoadPlugin(const std::string& folder, const std::string& name);
XComPtr<Ix_CodecStreamPlayer> CreatePlayer(int strategy, ICodecSink* sink);

// Children of this process named SourceProcessHost.
size_t StreamProcessCount();

// The access units of a raw clip, as the stand-ins read and send them.
std::vector<std::string> ClipFrames(const std::string& path);

bool IsHeader(const Delivery& d);
int HeaderCodec(const Delivery& d);

}  // namespace devtest
