// Which pages may drive the service. A browser names the page that makes a request in its
// Origin header and the host it thinks it talks to in Host; both ports refuse (403) a request
// from a page the installation does not trust, and a Host that is not this machine under
// a name the installation knows (a DNS-rebinding page). Requests without Origin (curl,
// programs) are served as before.
#pragma once

#include <set>
#include <string>
#include <vector>

class HttpRequest;
class HttpResponse;

class AccessPolicy
{
public:
    // `own_ports`: the service's ports, whose loopback origins are always trusted.
    // `origins`: further trusted origins ("http://host:port"), separated by commas or blanks;
    // "*" trusts every origin. `hosts`: further Host names (with or without a port).
    AccessPolicy(const std::vector<int>& own_ports, const std::string& origins, const std::string& hosts);

    // From configure.ini: [ACCESS] allowed_origins and allowed_hosts.
    static AccessPolicy FromSettings(const std::vector<int>& own_ports);

    enum Verdict
    {
        kAllowed = 0,
        kForeignOrigin,
        kForeignHost,
    };
    // The verdict on a request that arrived on `port`.
    Verdict check(const HttpRequest& request, int port) const;

    bool origin_allowed(const std::string& origin) const;
    bool host_allowed(const std::string& host, int port) const;

    // The CORS headers of an answer to an allowed request: the page's own origin in place of
    // "*" (with Vary: Origin), and for a preflight the private-network grant. Without an
    // Origin the response keeps its "*".
    static void ApplyCors(const HttpRequest& request, bool preflight, HttpResponse* response);
    // The CORS grant to one page: its origin in place of "*", with Vary: Origin.
    static void GrantOrigin(const std::string& origin, HttpResponse* response);

    // The 403 answer: `response` started with a port's default head; no CORS grant.
    static void Refuse(HttpResponse* response);

    // The log line of a refused request.
    static void LogRefusal(Verdict verdict, const HttpRequest& request);

    // The request's Origin header, and whether it has one.
    static bool OriginOf(const HttpRequest& request, std::string* origin);

private:
    bool any_origin_ = false;
    std::set<std::string> origins_;  // lower case, no trailing "/"
    std::set<std::string> hosts_;    // lower case, with or without ":port"
};
