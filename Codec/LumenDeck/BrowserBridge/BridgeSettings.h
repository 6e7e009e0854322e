// Settings of the two HTTP servers beyond [LISTEN] video_port.
#pragma once

#include <string>

struct BridgeSettings
{
    // The page's fixed command port.
    static const int kCommandPort = 3080;

    // [LISTEN] bind_address: the numeric IPv4 address both servers listen on; 127.0.0.1
    // (this PC only) when absent or not such an address.
    static std::string BindAddress();
    // [LISTEN] max_connections: connections each server serves at once (default 1024).
    static int MaxConnections();
    // [LISTEN] ice_bind_address: the numeric IPv4 address the Ice adapter "LumenDeck.Server"
    // listens on; 127.0.0.1 when absent or not such an address.
    static std::string IceBindAddress();
    // [LISTEN] ice_port: the adapter's port (0 lets the system choose); -1 when absent or
    // not a port, which leaves the port of the Ice properties file.
    static int IcePort();
    // kCommandPort, unless [TEST] command_port names another one. That key exists for
    // test runs that start several services side by side; the page always uses 3080.
    static int CommandPort();
    // [RECORD] query_timeout_ms: how long a record query may wait for the recorded-video
    // server (default 10000, kept to 100..60000).
    static int RecordQueryTimeoutMs();
    // [LIMIT] max_sessions: sessions (live, recorded, download, shared decode tasks) that play
    // at once; one more is refused (default 64, kept to 1..4096).
    static int MaxSessions();
    // [LIMIT] frame_memory_mb: bytes all frame-port buffers may hold together; a reader that
    // would go beyond it is refused (default 1024 MiB, kept to 16..65536 MiB).
    static long long FrameMemoryBytes();
};
