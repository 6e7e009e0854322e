#include "BridgeSettings.h"

#include <arpa/inet.h>

#include <ace/Log_Msg.h>

#include "Utils/Configure.h"

std::string BridgeSettings::BindAddress()
{
    std::string address = Configure::instance()->get_string("LISTEN", "bind_address");
    if (address.empty())
        return "127.0.0.1";
    struct in_addr parsed;
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
    {
        ACE_ERROR((LM_ERROR, "%D [LISTEN] bind_address %s is no IPv4 address, using 127.0.0.1\n",
                   address.c_str()));
        return "127.0.0.1";
    }
    return address;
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
