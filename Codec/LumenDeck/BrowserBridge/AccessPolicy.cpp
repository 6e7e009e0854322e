#include "AccessPolicy.h"

#include <cctype>
#include <cstdlib>

#include <ace/Log_Msg.h>

#include "HttpMessage.h"
#include "LogRedact.h"
#include "Utils/Configure.h"
#include "Utils/TextUtils.h"

namespace {

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The entries of a list separated by commas or blanks.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> out;
    std::string item;
    for (char c : text + ",")
    {
        if (c == ',' || c == ' ' || c == '\t' || c == ';')
        {
            if (!item.empty())
                out.push_back(item);
            item.clear();
        }
        else
        {
            item += c;
        }
    }
    return out;
}

std::string NormalOrigin(const std::string& origin)
{
    std::string o = Lower(origin);
    while (!o.empty() && o.back() == '/')
        o.pop_back();
    return o;
}

// "name:port" -> name and port ("[::1]:3080" -> "[::1]", 3080); -1 without a port, -2 for a
// port that is no number.
void SplitHostPort(const std::string& host, std::string* name, int* port)
{
    size_t colon = std::string::npos;
    if (!host.empty() && host[0] == '[')
    {
        size_t close = host.find(']');
        if (close != std::string::npos && close + 1 < host.size() && host[close + 1] == ':')
            colon = close + 1;
        else if (close == std::string::npos || close + 1 != host.size())
            colon = host.size();  // garbage after the address: no valid port
    }
    else
    {
        colon = host.rfind(':');
    }
    *port = -1;
    if (colon == std::string::npos)
    {
        *name = host;
        return;
    }
    *name = host.substr(0, colon);
    std::string digits = colon < host.size() ? host.substr(colon + 1) : std::string("x");
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    {
        *port = -2;
        return;
    }
    *port = std::atoi(digits.c_str());
}

}  // namespace

AccessPolicy::AccessPolicy(const std::vector<int>& own_ports, const std::string& origins, const std::string& hosts)
{
    static const char* const kLoopback[] = {"127.0.0.1", "localhost", "[::1]"};
    for (int port : own_ports)
    {
        if (port <= 0)
            continue;
        for (const char* name : kLoopback)
        {
            origins_.insert("http://" + std::string(name) + ":" + std::to_string(port));
            if (port == 80)
                origins_.insert("http://" + std::string(name));
        }
    }
    for (const std::string& o : SplitList(origins))
    {
        if (o == "*")
            any_origin_ = true;
        else
            origins_.insert(NormalOrigin(o));
    }
    for (const std::string& h : SplitList(hosts))
        hosts_.insert(Lower(h));
}

AccessPolicy AccessPolicy::FromSettings(const std::vector<int>& own_ports)
{
    Configure* config = Configure::instance();
    return AccessPolicy(own_ports, config->get_string("ACCESS", "allowed_origins"),
                        config->get_string("ACCESS", "allowed_hosts"));
}

bool AccessPolicy::origin_allowed(const std::string& origin) const
{
    return any_origin_ || origins_.count(NormalOrigin(origin)) != 0;
}

bool AccessPolicy::host_allowed(const std::string& host, int port) const
{
    std::string name;
    int host_port = -1;
    const std::string lower = Lower(host);
    SplitHostPort(lower, &name, &host_port);
    if (host_port == -2)
        return false;
    // A listed name serves under any port; a listed name:port only under that one.
    if (hosts_.count(name) != 0 || hosts_.count(lower) != 0)
        return true;
    const bool loopback = name == "127.0.0.1" || name == "localhost" || name == "[::1]";
    return loopback && (host_port == port || (host_port == -1 && port == 80));
}

bool AccessPolicy::OriginOf(const HttpRequest& request, std::string* origin)
{
    auto it = request.headers().find("Origin");
    if (it == request.headers().end())
        return false;
    *origin = it->second;
    return true;
}

AccessPolicy::Verdict AccessPolicy::check(const HttpRequest& request, int port) const
{
    std::string origin;
    if (OriginOf(request, &origin) && !origin_allowed(origin))
        return kForeignOrigin;
    // A request without Host comes from a program, not from a browser: served as before.
    auto host = request.headers().find("Host");
    if (host != request.headers().end() && !host_allowed(host->second, port))
        return kForeignHost;
    return kAllowed;
}

void AccessPolicy::ApplyCors(const HttpRequest& request, bool preflight, HttpResponse* response)
{
    std::string origin;
    if (!OriginOf(request, &origin))
        return;
    GrantOrigin(origin, response);
    if (preflight)
        response->set_header("Access-Control-Allow-Private-Network", "true");
}

void AccessPolicy::GrantOrigin(const std::string& origin, HttpResponse* response)
{
    response->set_header("Access-Control-Allow-Origin", origin);
    response->set_header("Vary", "Origin");
}

void AccessPolicy::Refuse(HttpResponse* response)
{
    response->set_status("403 Forbidden");
    response->erase_header("Access-Control-Allow-Origin");
    response->erase_header("Transfer-Encoding");
    response->set_header("Connection", "close");
    response->set_header("Content-Length", "0");
    response->set_header("Content-Type", "application/*");
    response->set_body("");
}

void AccessPolicy::LogRefusal(Verdict verdict, const HttpRequest& request)
{
    if (verdict == kForeignOrigin)
        ACE_DEBUG((LM_NOTICE, "%D request refused (403): origin %s is not trusted\n",
                   ClipForLog(RedactUrlsInText(request.header("Origin")), 256).c_str()));
    else
        ACE_DEBUG((LM_NOTICE, "%D request refused (403): host %s is not this service\n",
                   ClipForLog(RedactUrlsInText(request.header("Host")), 256).c_str()));
}
