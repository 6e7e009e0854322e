// Test helpers: the GStreamer RTSP server as a child process, media made with ffmpeg, a sink
// that records every packet, and the RtspSource plug-in loaded from the staged tree.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/XComPtr.h"
#include "MediaClips.h"
#include "PeerProcess.h"
#include "TestSupport.h"

// tests/peers/rtsp_server.py on loopback with a free port.
class RtspServer
{
public:
    // `args` are the server's own options (--stream ..., --user ...).
    explicit RtspServer(const std::vector<std::string>& args);

    bool ready() const { return peer_.ready(); }
    int port() const { return peer_.port(); }
    std::string url(const std::string& mount, const std::string& userinfo = "") const;

    void pause() { peer_.pause(); }    // SIGSTOP: the connection stays up, nothing more is sent
    void resume() { peer_.resume(); }  // SIGCONT

private:
    PeerProcess peer_;
};

struct Packet
{
    int kind;
    std::string data;
    FrameInfo info;
};

class PacketCollector : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

    size_t count() const;
    std::vector<Packet> packets() const;
    // Waits until `ready(packets)` holds; false after `timeout_ms`.
    bool wait_until(const std::function<bool(const std::vector<Packet>&)>& ready, int timeout_ms) const;
    bool wait_for_count(size_t n, int timeout_ms) const;
    // Number of stream headers received so far.
    size_t headers() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Packet> packets_;
};

// Loads RtspSource through the plug-in manager of the staged tree and creates a source.
XComPtr<Ix_StreamProtocolAdapter> CreateRtspSource();

// Opens the process log in `path` (once per process) and returns everything logged so far.
void OpenTestLog(const std::string& path);
std::string LoggedText();

// Writes the frames that follow the header at `header_index` up to the next header (or the
// end) into `path`, back to back.
bool WriteFrames(const std::vector<Packet>& packets, size_t header_index, const std::string& path);

