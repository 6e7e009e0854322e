// Which Origin and Host headers the service answers.
#include <gtest/gtest.h>

#include <string>

#include "AccessPolicy.h"
#include "HttpMessage.h"

namespace {

// Runs tables of literal origins, hosts and request heads through AccessPolicy and compares each
// answer with the expected one. The two header checks come first on their own, then the verdict on
// a whole parsed request, then the headers written into a response. The last test turns to
// SetHeadRefusal and the heads answered with 400 or 431. Parse puts the given lines between a
// fixed POST request line and the closing blank line, so each header passed to it must bring its
// own CRLF, and an empty string gives a request with neither Host nor Origin.
HttpRequest Parse(const std::string& headers)
{
    HttpRequest r;
    std::string head = "POST /lumendeck/version HTTP/1.1\r\n" + headers + "\r\n";
    r.feed(head.data(), static_cast<int>(head.size()));
    return r;
}

TEST(AccessPolicy, OriginsByDefaultAndFromTheSettings)
{
    const AccessPolicy own({3080, 3081}, "", "");
    const AccessPolicy listed({3080, 3081}, "https://app.example.com:8443, http://Intranet.Local/", "");
    const AccessPolicy any({3080}, "*", "");
    const struct
    {
        const char* origin;
        bool own, listed, any;
    } cases[] = {
        {"http://127.0.0.1:3080", true, true, true},
        {"http://localhost:3080", true, true, true},
        {"http://[::1]:3080", true, true, true},
        {"http://127.0.0.1:3081", true, true, true},  // the frame port's own origin
        {"HTTP://LOCALHOST:3081", true, true, true},
        {"http://127.0.0.1:8000", false, false, true},  // another local port
        {"http://127.0.0.1", false, false, true},
        {"https://127.0.0.1:3080", false, false, true},
        {"null", false, false, true},  // a file:// page or a sandboxed frame
        {"", false, false, true},
        {"http://evil.example", false, false, true},
        {"http://127.0.0.1:3080.evil.example", false, false, true},
        {"https://app.example.com:8443", false, true, true},
        {"http://intranet.local", false, true, true},
        {"https://app.example.com", false, false, true},
    };
    // Each origin goes through all three policies, so the rows also show that a list adds to the
    // loopback origins instead of replacing them, and that "*" accepts even "null" and an empty
    // origin.
    for (const auto& c : cases)
    {
        EXPECT_EQ(own.origin_allowed(c.origin), c.own) << c.origin;
        EXPECT_EQ(listed.origin_allowed(c.origin), c.listed) << c.origin;
        EXPECT_EQ(any.origin_allowed(c.origin), c.any) << c.origin;
    }
}

TEST(AccessPolicy, HostsNameThisMachineWithThePort)
{
    // An entry without a port matches the bare name and the name with the listening port. An entry
    // with a port matches that port alone: console.local:8080 passes on a connection to 3080,
    // console.local:3080 does not.
    const AccessPolicy policy({3080, 3081}, "", "camera-pc, Console.Local:8080");
    const struct
    {
        const char* host;
        int port;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:3080", 3080, true}, {"localhost:3080", 3080, true}, {"[::1]:3080", 3080, true},
        {"LOCALHOST:3081", 3081, true}, {"127.0.0.1:3081", 3080, false}, {"127.0.0.1", 3080, false},
        {"127.0.0.1", 80, true},        {"evil.example:3080", 3080, false}, {"127.0.0.1.evil.example:3080", 3080, false},
        {"localhost.:3080", 3080, false}, {"127.0.0.1:3080x", 3080, false}, {"127.0.0.1:", 3080, false},
        {"[::1]x:3080", 3080, false},   {"", 3080, false},               {"camera-pc:3080", 3080, true},
        {"camera-pc", 3080, true},      {"console.local:8080", 3080, true}, {"console.local:3080", 3080, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(policy.host_allowed(c.host, c.port), c.allowed) << c.host << " on " << c.port;
}

TEST(AccessPolicy, VerdictsAndHeaders)
{
    const AccessPolicy policy({3080, 3081}, "", "");
    const struct
    {
        const char* headers;
        AccessPolicy::Verdict verdict;
    } cases[] = {
        {"", AccessPolicy::kAllowed},  // curl, programs
        {"Host: 127.0.0.1:3080\r\n", AccessPolicy::kAllowed},
        {"Host: 127.0.0.1:3080\r\nOrigin: http://127.0.0.1:3080\r\n", AccessPolicy::kAllowed},
        {"Host: 127.0.0.1:3080\r\nOrigin: http://attacker.example\r\n", AccessPolicy::kForeignOrigin},
        {"Host: 127.0.0.1:3080\r\nOrigin: null\r\n", AccessPolicy::kForeignOrigin},
        {"Origin: http://localhost:3081\r\n", AccessPolicy::kAllowed},
        {"Host: rebound.example:3080\r\n", AccessPolicy::kForeignHost},
        {"Host: rebound.example:3080\r\nOrigin: http://rebound.example:3080\r\n", AccessPolicy::kForeignOrigin},
    };
    // A header that is absent is not held against the request. The last row is foreign in both
    // headers and expects kForeignOrigin, so the origin must be judged before the host.
    for (const auto& c : cases)
        EXPECT_EQ(policy.check(Parse(c.headers), 3080), c.verdict) << c.headers;

    HttpResponse plain;
    SetDefaultResponseHead(plain, true);
    // Without an Origin the reply is the same for every caller, hence "*" and no Vary.
    AccessPolicy::ApplyCors(Parse("Host: 127.0.0.1:3080\r\n"), false, &plain);
    std::string text = plain.to_text();
    EXPECT_NE(text.find("Access-Control-Allow-Origin: *\r\n"), std::string::npos);
    EXPECT_EQ(text.find("Vary"), std::string::npos);

    HttpResponse preflight;
    SetDefaultResponseHead(preflight, true);
    // With an Origin the header repeats it, so Vary must tell caches that the reply depends on it.
    // The true argument marks a preflight and brings the private network header.
    AccessPolicy::ApplyCors(Parse("Origin: http://localhost:3080\r\n"), true, &preflight);
    text = preflight.to_text();
    EXPECT_NE(text.find("Access-Control-Allow-Origin: http://localhost:3080\r\n"), std::string::npos);
    EXPECT_NE(text.find("Access-Control-Allow-Private-Network: true\r\n"), std::string::npos);
    EXPECT_NE(text.find("Vary: Origin\r\n"), std::string::npos);

    HttpResponse refused;
    SetDefaultResponseHead(refused, false);
    AccessPolicy::Refuse(&refused);
    text = refused.to_text();
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix.
    EXPECT_EQ(text.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);
    EXPECT_EQ(text.find("Access-Control-Allow-Origin"), std::string::npos);
    EXPECT_EQ(text.find("Transfer-Encoding"), std::string::npos);
    EXPECT_NE(text.find("Content-Length: 0\r\n"), std::string::npos);
}

TEST(HttpHeads, MalformedAndOversizedHeadsAreRefused)
{
    const struct
    {
        // In the long rows 19 bytes precede the value: 16 for the request line and 3 for "X: ". So
        // 12288 - 19 letters make a head of exactly 12288 bytes without an end, which is 431 where
        // a short unfinished head is 400. With 4096 - 24 = 4072 letters and 4 closing bytes the
        // head has 4095 bytes and is served.
        std::string head;
        const char* status;  // "" when the head can be served
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", ""},
        {"", "400 Bad Request"},
        {"GET / HTTP/1.1\r\nHost: x\r\n", "400 Bad Request"},  // cut short
        {"GET\r\n\r\n", "400 Bad Request"},
        {"GET /\r\n\r\n", "400 Bad Request"},
        {std::string(256, '\x01') + "\r\n\r\n", "400 Bad Request"},
        {"GET / HTTP/1.1\r\nX: " + std::string(4100, 'a') + "\r\n\r\n", "431 Request Header Fields Too Large"},
        {"GET / HTTP/1.1\r\nX: " + std::string(12288 - 19, 'a'), "431 Request Header Fields Too Large"},
        {"GET / HTTP/1.1\r\nX: " + std::string(4096 - 24, 'a') + "\r\n\r\n", ""},  // 4095 bytes
    };
    for (const auto& c : cases)
    {
        HttpRequest request;
        request.feed(c.head.data(), static_cast<int>(c.head.size()));
        HttpResponse response;
        bool refused = SetHeadRefusal(c.head, request, true, response);
        EXPECT_EQ(refused ? response.status() : std::string(), c.status) << c.head.substr(0, 40);
    }
}

}  // namespace
