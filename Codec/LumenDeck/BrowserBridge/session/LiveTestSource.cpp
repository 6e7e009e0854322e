#include "LiveTestSource.h"

#include "Utils/Configure.h"

bool LiveTestSource::Read(StreamOpenParam* request)
{
    Configure* config = Configure::instance();
    StreamOpenParam r;
    r.protocol = config->get_int("LIVE", "protocol", PROTOCOL_DAHUA);
    r.ipaddr = config->get_string("LIVE", "ipaddr");
    r.port = config->get_int("LIVE", "port", 37777);
    r.channel = config->get_int("LIVE", "channel", 1);
    r.stream = config->get_int("LIVE", "stream", 1);
    r.user_name = config->get_string("LIVE", "user_name");
    r.user_pwd = config->get_string("LIVE", "user_pwd");
    r.url = config->get_string("LIVE", "url");
    if (r.ipaddr.empty() && r.url.empty())
        return false;
    *request = r;
    return true;
}
