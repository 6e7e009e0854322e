// Blocking-socket I/O with per-wait time limits, shared by both HTTP handlers. Every wait is
// bounded so a silent peer cannot hold a thread for good. A page that left makes a send fail:
// the service ignores SIGPIPE for the whole process (Cx_BrowserBridge::run), so ACE's gathered
// writes need no MSG_NOSIGNAL.
#pragma once

#include <sys/types.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>

namespace sockio {

// Milliseconds of a monotonic clock.
int64_t NowMs();

// Waits at most `timeout_ms` for data, then receives what is there (at most `len` bytes).
// Returns the count, 0 when the peer closed, -1 on error or time-out. With `peek` the bytes
// stay in the socket.
ssize_t RecvSome(int fd, void* buf, size_t len, int timeout_ms, bool peek = false);

// Receives exactly `len` bytes unless `deadline_ms` (NowMs() based) passes or the peer
// closes; each wait for data is also limited to `wait_ms`. Returns the count received.
size_t RecvExact(int fd, void* buf, size_t len, int wait_ms, int64_t deadline_ms);

// Sends all bytes of the buffers in gathered writes; fails when the peer makes no progress for
// `stall_ms`. Returns true when everything went out.
bool SendAll(int fd, const struct iovec* iov, int count, int stall_ms);
bool SendAll(int fd, const void* data, size_t len, int stall_ms);

// Sends what the connection takes of the buffers at once, without waiting. Returns the count
// sent (0 when it has no room now), -1 on an error.
ssize_t SendNow(int fd, const struct iovec* iov, int count);

// True when the peer has closed or reset the connection (looked at without waiting).
bool PeerGone(int fd);

// The local port of a connected socket, 0 when it cannot be told.
int LocalPort(int fd);

// Ends the sending side and reads (and drops) what the peer still sends until it closes,
// `linger_ms` pass or 64 KiB have come, so the answer already sent is not lost to a reset.
void LingeringClose(int fd, int linger_ms);

}  // namespace sockio
