#include "BridgeSettings.h"

#include <arpa/inet.h>

#include <ace/Log_Msg.h>

#include "Utils/Configure.h"

namespace {

// A [LISTEN] key holding a numeric IPv4 address; 127.0.0.1 when absent or not one.
std::string ListenAddress(const char* key)
{
    std::string address = Configure::instance()->get_string("LISTEN", key);
    if (address.empty())
        return "127.0.0.1";
    struct in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
    {
        ACE_ERROR((LM_ERROR, "%D [LISTEN] %s %s is no IPv4 address, using 127.0.0.1\n", key, address.c_str()));
        return "127.0.0.1";
    }
    return address;
}

}  // namespace

std::string BridgeSettings::BindAddress()
{
    return ListenAddress("bind_address");
}

std::string BridgeSettings::IceBindAddress()
{
    return ListenAddress("ice_bind_address");
}

int BridgeSettings::IcePort()
{
    const std::string text = Configure::instance()->get_string("LISTEN", "ice_port");
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 5)
        return -1;
    const int port = std::stoi(text);
    return port <= 65535 ? port : -1;
}

int BridgeSettings::MaxConnections()
{
    int n = Configure::instance()->get_int("LISTEN", "max_connections", 0);
    return n > 0 ? n : 1024;
}

int BridgeSettings::CommandPort()
{
    int port = Configure::instance()->get_int("TEST", "command_port", 0);
    return port > 0 && port < 65536 ? port : kCommandPort;
}

int BridgeSettings::RecordQueryTimeoutMs()
{
    int ms = Configure::instance()->get_int("RECORD", "query_timeout_ms", 0);
    if (ms <= 0)
        return 10000;
    return ms < 100 ? 100 : (ms > 60000 ? 60000 : ms);
}

namespace {

// A [LIMIT] key: `fallback` when absent or not positive, else kept to low..high.
int LimitSetting(const char* key, int fallback, int low, int high)
{
    const int n = Configure::instance()->get_int("LIMIT", key, 0);
    if (n <= 0)
        return fallback;
    return n < low ? low : (n > high ? high : n);
}

}  // namespace

int BridgeSettings::MaxSessions()
{
    return LimitSetting("max_sessions", 64, 1, 4096);
}

long long BridgeSettings::FrameMemoryBytes()
{
    return static_cast<long long>(LimitSetting("frame_memory_mb", 1024, 16, 65536)) << 20;
}
