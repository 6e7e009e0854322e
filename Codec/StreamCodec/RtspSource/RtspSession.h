// One RTSP session with the media interleaved on its connection: DESCRIBE (logging in when
// challenged, following redirects), SETUP of the video track, PLAY, keep-alives while playing
// and TEARDOWN at the end. The connection is a transport the session is given (RtspTcpTransport
// in the source); the session only writes requests to it and reads what comes back. Every
// wait is bounded by a deadline and gives way to the stop flag within 100 ms.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "RtspAddress.h"
#include "RtspAuthorization.h"
#include "RtspInput.h"
#include "RtspTransport.h"
#include "SessionDescription.h"

class RtspSession
{
public:
    // An RTP packet of the track, header included; valid during the call.
    using OnPacket = std::function<void(const uint8_t* packet, size_t size)>;

    // Milliseconds of a monotonic clock; deadlines and keep-alives are counted on it.
    using Clock = std::function<uint64_t()>;

    // `transport` must outlive the session. `clock` is MonotonicMs unless a test sets its own.
    RtspSession(RtspTransport& transport, const std::atomic<bool>& stop, Clock clock = Clock());
    ~RtspSession();
    RtspSession(const RtspSession&) = delete;
    RtspSession& operator=(const RtspSession&) = delete;

    // Connects, describes, sets up the first video track `accept` takes and plays it, all before
    // `deadline_ms` (on the session's clock). False with `error` (no secrets in it) on any failure.
    bool open(const RtspAddress& address, uint64_t deadline_ms,
              const std::function<bool(const SdpVideoTrack&)>& accept, std::string* error);

    const SdpVideoTrack& track() const { return track_; }
    // Every video track the description offered (for the log when none is taken).
    const SessionDescription& description() const { return description_; }

    // Waits up to `wait_ms` for data and hands every RTP packet of the track to `on_packet`.
    // False when the connection has ended (`error` says how); replies to keep-alives and other
    // channels are read and dropped. Sends a keep-alive when one is due.
    bool pump(int wait_ms, const OnPacket& on_packet, std::string* error);

    // Sends TEARDOWN, waits up to `timeout_ms` for its reply and closes the connection.
    void close(int timeout_ms);

private:
    bool connect_to(const RtspAddress& address, uint64_t deadline_ms, std::string* error);
    bool send_all(const std::string& bytes, uint64_t deadline_ms, std::string* error);
    int remaining_ms(uint64_t deadline_ms) const { return RtspSlotMs(clock_(), deadline_ms); }
    // Sends `method` and waits for its reply, logging in when challenged.
    bool transact(const std::string& method, const std::string& url, const std::string& extra_headers,
                  uint64_t deadline_ms, RtspMessage* reply, std::string* error);
    std::string request(const std::string& method, const std::string& url, const std::string& extra_headers);
    // One read from the transport into the input (waits up to `wait_ms`); false when it ended.
    bool read_some(int wait_ms, std::string* error);
    void wait_for_reply(int cseq, uint64_t deadline_ms);
    void keep_alive();
    uint64_t keep_alive_interval_ms() const;
    void drop_connection();

    RtspTransport& transport_;
    const std::atomic<bool>& stop_;
    const Clock clock_;
    RtspAddress address_;
    RtspAuthorization authorization_;
    RtspInput input_;
    SessionDescription description_;
    SdpVideoTrack track_;
    std::string session_id_;
    std::string play_url_;  // the aggregate URL used for PLAY, keep-alives and TEARDOWN
    int cseq_ = 0;
    int video_channel_ = 0;
    int timeout_s_ = 60;
    uint64_t next_keep_alive_ms_ = 0;
    // Media that came before the reply of PLAY, handed on by the first pump.
    std::vector<std::vector<uint8_t>> early_packets_;
};
