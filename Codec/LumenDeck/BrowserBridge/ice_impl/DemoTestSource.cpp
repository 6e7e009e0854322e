#include "DemoTestSource.h"

#include "Utils/Configure.h"

DemoTestSource ReadDemoTestSource()
{
    Configure* config = Configure::instance();
    DemoTestSource source;
    StreamOpenParam& r = source.request;
    r.protocol = config->get_int("DEMO", "protocol", PROTOCOL_HIKVISION);
    r.ipaddr = config->get_string("DEMO", "ipaddr");
    r.port = config->get_int("DEMO", "port", 8000);
    r.channel = config->get_int("DEMO", "channel", 1);
    r.stream = config->get_int("DEMO", "stream", 1);
    r.user_name = config->get_string("DEMO", "user_name");
    r.user_pwd = config->get_string("DEMO", "user_pwd");
    r.url = config->get_string("DEMO", "url");
    source.configured = !r.ipaddr.empty() || !r.url.empty();
    return source;
}
