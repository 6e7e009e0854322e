#include "ConfiguredSource.h"

#include "Utils/Configure.h"

bool ReadConfiguredSource(const char* section, const ConfiguredSourceDefaults& defaults, StreamOpenParam* request)
{
    Configure* config = Configure::instance();
    StreamOpenParam r;
    r.protocol = config->get_int(section, "protocol", defaults.protocol);
    r.ipaddr = config->get_string(section, "ipaddr");
    r.port = config->get_int(section, "port", defaults.port);
    r.channel = config->get_int(section, "channel", defaults.channel);
    r.stream = config->get_int(section, "stream", defaults.stream);
    r.user_name = config->get_string(section, "user_name");
    r.user_pwd = config->get_string(section, "user_pwd");
    r.url = config->get_string(section, "url");
    if (r.ipaddr.empty() && r.url.empty())
        return false;
    *request = r;
    return true;
}
