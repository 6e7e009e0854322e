#include "ProbeOptions.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Utils/Configure.h"
#include "Utils/PathUtils.h"

namespace {

const char kSection[] = "PROBE";
// The password never sits in a file or on the command line (where ps shows it).
const char kPasswordVariable[] = "LUMENDECK_PROBE_PASSWORD";

bool ParseInt(const char* text, int* out)
{
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end)
        return false;
    *out = static_cast<int>(v);
    return true;
}

void ReadSettings(const std::string& file, ProbeOptions* o)
{
    Configure* c = Configure::instance();
    c->set_file(file.c_str());
    o->record = c->get_int(kSection, "record", 1) != 0;
    o->record_dir = c->get_string(kSection, "record_dir");
    StreamOpenParam* r = &o->request;
    r->protocol = c->get_int(kSection, "protocol", PROTOCOL_RTSP);
    r->ipaddr = c->get_string(kSection, "ipaddr");
    r->port = c->get_int(kSection, "port", 8000);
    r->channel = c->get_int(kSection, "channel", 1);
    r->stream = c->get_int(kSection, "stream", 0);
    r->user_name = c->get_string(kSection, "user_name");
    r->url = c->get_string(kSection, "url");
}

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    const size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

// RFC 3986 user-info escaping: everything but the unreserved characters.
std::string EscapeUserInfo(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text)
    {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// An RTSP URL without a user part gets the request's user name and password, so the password
// lives only in the environment, never in the settings file or on the command line.
std::string WithCredentials(const std::string& url, const std::string& user, const std::string& password)
{
    if (password.empty() || !StartsWithNoCase(url, "rtsp://"))
        return url;
    const size_t start = std::strlen("rtsp://");
    const size_t end = url.find_first_of("/?#", start);
    if (url.substr(start, end == std::string::npos ? std::string::npos : end - start).find('@') != std::string::npos)
        return url;  // the URL names its own user
    return url.substr(0, start) + EscapeUserInfo(user) + ":" + EscapeUserInfo(password) + "@" + url.substr(start);
}

}  // namespace

const char* ProbeUsage()
{
    return "usage: PipelineProbe [--config FILE] [--url URL] [--protocol N] [--ipaddr ADDR]\n"
           "                     [--port N] [--channel N] [--stream N] [--user NAME]\n"
           "                     [--strategy N] [--seconds N] [--record 0|1]\n"
           "                     [--record-dir DIR] [--dump-stream FILE]\n"
           "                     [--dump-pictures FILE] [a b]\n"
           "Settings come from [PROBE] in config/probe.ini beside the program (keys url,\n"
           "protocol, ipaddr, port, channel, stream, user_name, record, record_dir);\n"
           "options override them.\n"
           "The stream is recorded into test.mpeg (MPEG program stream) and test.zq (our\n"
           "stream file) in the working folder, or in --record-dir; --record 0 records\n"
           "nothing. A run ends after --seconds or on SIGINT/SIGTERM, with both files\n"
           "complete.\n"
           "The password is read from the environment variable LUMENDECK_PROBE_PASSWORD;\n"
           "an rtsp:// URL without a user part gets user_name and that password.\n"
           "a and b go into the request's reserved_str12 and chann_sn.\n";
}

bool ParseProbeOptions(int argc, char** argv, ProbeOptions* o, std::string* error)
{
    std::string config = ProgramFilePath("config/probe.ini");
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--config") == 0)
            config = argv[i + 1];
    ReadSettings(config, o);
    if (const char* pwd = std::getenv(kPasswordVariable))
        o->request.user_pwd = pwd;

    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg.compare(0, 2, "--") != 0)
        {
            positional.push_back(arg);
            continue;
        }
        if (i + 1 >= argc)
        {
            *error = arg + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        bool ok = true;
        if (arg == "--config")
            ;
        else if (arg == "--url")
            o->request.url = value;
        else if (arg == "--ipaddr")
            o->request.ipaddr = value;
        else if (arg == "--user")
            o->request.user_name = value;
        else if (arg == "--record-dir")
            o->record_dir = value;
        else if (arg == "--dump-stream")
            o->dump_stream = value;
        else if (arg == "--dump-pictures")
            o->dump_pictures = value;
        else if (arg == "--protocol")
            ok = ParseInt(value, &o->request.protocol);
        else if (arg == "--port")
            ok = ParseInt(value, &o->request.port);
        else if (arg == "--channel")
            ok = ParseInt(value, &o->request.channel);
        else if (arg == "--stream")
            ok = ParseInt(value, &o->request.stream);
        else if (arg == "--strategy")
            ok = ParseInt(value, &o->stream_strategy);
        else if (arg == "--seconds")
            ok = ParseInt(value, &o->seconds);
        else if (arg == "--record")
        {
            if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0)
            {
                *error = arg + " takes 0 or 1, got " + value;
                return false;
            }
            o->record = value[0] == '1';
        }
        else
        {
            *error = "unknown option " + arg;
            return false;
        }
        if (!ok)
        {
            *error = arg + " needs a number, got " + value;
            return false;
        }
    }
    if (positional.size() > 2)
    {
        *error = "at most two plain arguments";
        return false;
    }
    if (positional.size() == 2)
    {
        o->request.reserved_str12 = positional[0];
        o->request.chann_sn = positional[1];
    }
    o->request.url = WithCredentials(o->request.url, o->request.user_name, o->request.user_pwd);
    if (o->request.url.empty() && o->request.ipaddr.empty())
    {
        *error = "no stream to play: give --url (or --ipaddr) or set them in " + config;
        return false;
    }
    return true;
}
