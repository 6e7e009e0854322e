// RtspSession driven with bytes through a scripted in-memory server and a test clock: the
// requests it writes, logins, redirects, media before the PLAY reply, keep-alive times, the
// TEARDOWN and every way an open fails.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "RtspSession.h"
#include "ScriptedRtspTransport.h"

namespace {

std::string Reply(int cseq, const std::string& status = "200 OK", const std::string& headers = "",
                  const std::string& body = "")
{
    std::string text = "RTSP/1.0 " + status + "\r\nCSeq: " + std::to_string(cseq) + "\r\n" + headers;
    if (!body.empty())
        text += "Content-Type: application/sdp\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

std::string Frame(int channel, const std::string& payload)
{
    std::string out = "$";
    out += static_cast<char>(channel);
    out += static_cast<char>(payload.size() >> 8);
    out += static_cast<char>(payload.size() & 0xFF);
    return out + payload;
}

const char kH264Sdp[] = "v=0\r\ns=cam\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=1\r\n";

// The request's first line, or the value of its header `name` ("" without one).
std::string StartLine(const std::string& request)
{
    return request.substr(0, request.find("\r\n"));
}

std::string HeaderOf(const std::string& request, const std::string& name)
{
    const std::string key = "\r\n" + name + ": ";
    const size_t at = request.find(key);
    if (at == std::string::npos)
        return "";
    const size_t begin = at + key.size();
    return request.substr(begin, request.find("\r\n", begin) - begin);
}

bool TakesH264(const SdpVideoTrack& track)
{
    return track.encoding == "H264";
}

// A session over the scripted server, on a clock of its own that only the waits move.
struct Scripted
{
    uint64_t now = 50000;
    std::atomic<bool> stop{false};
    ScriptedRtspTransport server{&now};
    RtspSession session{server, stop, [this] { return now; }};
    std::string error;

    bool open(const std::string& url)
    {
        RtspAddress address;
        EXPECT_TRUE(ParseRtspAddress(url, &address)) << url;
        return session.open(address, now + 7000, TakesH264, &error);
    }
    // Answers SETUP and PLAY (CSeq `cseq` and the next) with session "ABC".
    void answer_setup_and_play(int cseq, const std::string& session_header = "ABC")
    {
        server.answer(Reply(cseq, "200 OK", "Session: " + session_header + "\r\n"));
        server.answer(Reply(cseq + 1, "200 OK", "Session: ABC\r\n"));
    }
    // Answers the DESCRIBEs in turn ("status|headers"; a 200 carries the description) and, when
    // the open is to succeed (`expected_error` empty), SETUP and PLAY; then opens `url`.
    void open_expecting(const std::string& url, const std::vector<std::string>& describe_answers,
                        const std::string& expected_error, const char* name)
    {
        int cseq = 0;
        for (const std::string& a : describe_answers)
        {
            const size_t bar = a.find('|');
            const std::string status = a.substr(0, bar);
            server.answer(Reply(++cseq, status, a.substr(bar + 1), status == "200 OK" ? kH264Sdp : ""));
        }
        const bool opens = expected_error.empty();
        if (opens)
            answer_setup_and_play(cseq + 1);
        EXPECT_EQ(opens, open(url)) << name << ": " << error;
        if (!opens)
        {
            EXPECT_EQ(expected_error, error) << name;
        }
    }
    void answer_whole_open()
    {
        server.answer(Reply(1, "200 OK", "", kH264Sdp));
        answer_setup_and_play(2);
    }
    // The packets of one pump.
    std::vector<std::string> pump()
    {
        std::vector<std::string> packets;
        EXPECT_TRUE(session.pump(
            100, [&](const uint8_t* p, size_t n) { packets.emplace_back(reinterpret_cast<const char*>(p), n); },
            &error))
            << error;
        return packets;
    }
    std::vector<std::string> requests_of(const std::string& method) const
    {
        std::vector<std::string> out;
        for (const auto& r : server.requests())
            if (r.text.compare(0, method.size() + 1, method + " ") == 0)
                out.push_back(r.text);
        return out;
    }
};

TEST(RtspSessionScripted, OpensAndEveryRequestCarriesWhatTheServerSaid)
{
    for (const size_t read_size : {size_t(0), size_t(1), size_t(7)})
    {
        Scripted s;
        s.server.set_read_size(read_size);
        // A stray reply and a request of the server's own come before the DESCRIBE reply.
        s.server.answer(Reply(9, "200 OK") + "OPTIONS rtsp://client RTSP/1.0\r\nCSeq: 1\r\n\r\n" +
                        Reply(1, "200 OK", "Content-Base: rtsp://cam:554/base/\r\n",
                              std::string(kH264Sdp) + "a=fmtp:96 sprop-parameter-sets=Z0LAHtkA\r\n"));
        s.server.answer(
            Reply(2, "200 OK", "Session: ABC123;timeout=10\r\nTransport: RTP/AVP/TCP;unicast;interleaved=2-3\r\n"));
        s.server.answer(Reply(3, "200 OK", "Session: ABC123\r\n"));
        ASSERT_TRUE(s.open("rtsp://cam/live")) << s.error;
        EXPECT_EQ("H264", s.session.track().encoding);
        EXPECT_EQ(96, s.session.track().payload_type);

        struct Expected
        {
            const char* start_line;
            const char* header;
            const char* value;
        } expected[] = {
            {"DESCRIBE rtsp://cam:554/live RTSP/1.0", "Accept", "application/sdp"},
            {"SETUP rtsp://cam:554/base/trackID=1 RTSP/1.0", "Transport", "RTP/AVP/TCP;unicast;interleaved=0-1"},
            {"PLAY rtsp://cam:554/base/ RTSP/1.0", "Range", "npt=0.000-"},
        };
        const auto& requests = s.server.requests();
        ASSERT_EQ(3u, requests.size()) << read_size;
        for (size_t i = 0; i < 3; ++i)
        {
            const std::string& r = requests[i].text;
            EXPECT_EQ(expected[i].start_line, StartLine(r));
            EXPECT_EQ(expected[i].value, HeaderOf(r, expected[i].header)) << r;
            EXPECT_EQ(std::to_string(i + 1), HeaderOf(r, "CSeq"));
            EXPECT_EQ("LumenDeck", HeaderOf(r, "User-Agent"));
            EXPECT_EQ(i < 2 ? "" : "ABC123", HeaderOf(r, "Session")) << "the session id without its time-out";
            EXPECT_EQ("", HeaderOf(r, "Authorization")) << "no login before a challenge";
            EXPECT_EQ("\r\n\r\n", r.substr(r.size() - 4));
        }

        // The track's packets come on the channel the SETUP reply named.
        s.server.push(Frame(2, "a") + Frame(0, "b") + Frame(3, "c") + Reply(7) + Frame(2, "d"));
        std::vector<std::string> packets;
        while (s.server.unread() > 0)
            for (const std::string& p : s.pump())
                packets.push_back(p);
        EXPECT_EQ((std::vector<std::string>{"a", "d"}), packets) << read_size;
    }
}

TEST(RtspSessionScripted, LogsInOnlyAfterAChallengeAndAsItAsks)
{
    // The response as Python's hashlib works it out: md5(md5("user:cam:pw") + ":n2:" +
    // md5("DESCRIBE:rtsp://cam:554/live")), in hex.
    const std::string digest_n2 =
        "Digest username=\"user\", realm=\"cam\", nonce=\"n2\", uri=\"rtsp://cam:554/live\", "
        "response=\"dc236e9fbc732ac18f8fe200d0101ee3\"";
    const std::string digest_challenge = "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n1\"\r\n";
    struct Case
    {
        const char* name;
        const char* url;
        std::vector<std::string> describe_answers;  // status and headers, one per DESCRIBE
        std::string last_authorization;             // of the last DESCRIBE
        const char* error;                          // "" when the open succeeds
    } cases[] = {
        {"basic",
         "rtsp://user:pw@cam/live",
         {"401 Unauthorized|WWW-Authenticate: Basic realm=\"cam\"\r\n", "200 OK|"},
         "Basic dXNlcjpwdw==",
         ""},
        {"digest is preferred",
         "rtsp://user:pw@cam/live",
         {"401 Unauthorized|WWW-Authenticate: Basic realm=\"cam\"\r\nWWW-Authenticate: Digest realm=\"cam\", "
          "nonce=\"n2\"\r\n",
          "200 OK|"},
         digest_n2,
         ""},
        {"stale nonce",
         "rtsp://user:pw@cam/live",
         {"401 Unauthorized|" + digest_challenge,
          "401 Unauthorized|WWW-Authenticate: Digest realm=\"cam\", nonce=\"n2\", stale=true\r\n", "200 OK|"},
         digest_n2,
         ""},
        {"refused",
         "rtsp://user:pw@cam/live",
         {"401 Unauthorized|" + digest_challenge, "401 Unauthorized|" + digest_challenge},
         "",
         "DESCRIBE answered \"RTSP/1.0 401 Unauthorized\""},
        {"no login",
         "rtsp://cam/live",
         {"401 Unauthorized|" + digest_challenge},
         "",
         "DESCRIBE needs a login: none in the URL, or the server offers neither Basic nor Digest MD5"},
        {"no scheme it answers",
         "rtsp://user:pw@cam/live",
         {"401 Unauthorized|WWW-Authenticate: Digest realm=\"cam\", nonce=\"n\", algorithm=SHA-256\r\n"},
         "",
         "DESCRIBE needs a login: none in the URL, or the server offers neither Basic nor Digest MD5"},
    };
    for (const Case& c : cases)
    {
        Scripted s;
        s.open_expecting(c.url, c.describe_answers, c.error, c.name);
        const bool opens = *c.error == '\0';
        const std::vector<std::string> describes = s.requests_of("DESCRIBE");
        ASSERT_EQ(c.describe_answers.size(), describes.size()) << c.name;
        EXPECT_EQ("", HeaderOf(describes[0], "Authorization")) << c.name;
        if (!c.last_authorization.empty())
        {
            EXPECT_EQ(c.last_authorization, HeaderOf(describes.back(), "Authorization")) << c.name;
        }
        if (opens)
        {
            const std::vector<std::string> setups = s.requests_of("SETUP");
            ASSERT_EQ(1u, setups.size());
            EXPECT_EQ(c.last_authorization.substr(0, 6), HeaderOf(setups[0], "Authorization").substr(0, 6))
                << c.name << ": later requests keep logging in";
        }
    }
}

TEST(RtspSessionScripted, FollowsRedirectsAndTakesTheLoginOnlyToItsOwnHost)
{
    const std::string basic = "401 Unauthorized|WWW-Authenticate: Basic realm=\"cam\"\r\n";
    struct Case
    {
        const char* name;
        std::vector<std::string> describe_answers;  // status and headers, one per DESCRIBE
        std::vector<std::string> connections;
        const char* last_describe;
        const char* error;  // "" when the open succeeds
    } cases[] = {
        {"same host",
         {"301 Moved Permanently|Location: rtsp://cam:554/live\r\n", basic, "200 OK|"},
         {"cam:554", "cam:554"},
         "DESCRIBE rtsp://cam:554/live RTSP/1.0",
         ""},
        {"another host",
         {"302 Found|Location: rtsp://other:8554/live\r\n", basic},
         {"cam:554", "other:8554"},
         "DESCRIBE rtsp://other:8554/live RTSP/1.0",
         "DESCRIBE needs a login: none in the URL, or the server offers neither Basic nor Digest MD5"},
        {"another host with its own login",
         {"302 Found|Location: rtsp://user:pw@other/live\r\n", basic, "200 OK|"},
         {"cam:554", "other:554"},
         "DESCRIBE rtsp://other:554/live RTSP/1.0",
         ""},
        {"too many",
         {"301 Moved Permanently|Location: rtsp://cam/a\r\n", "301 Moved Permanently|Location: rtsp://cam/b\r\n",
          "301 Moved Permanently|Location: rtsp://cam/c\r\n", "301 Moved Permanently|Location: rtsp://cam/d\r\n"},
         {"cam:554", "cam:554", "cam:554", "cam:554"},
         "DESCRIBE rtsp://cam:554/c RTSP/1.0",
         "DESCRIBE answered \"RTSP/1.0 301 Moved Permanently\""},
        {"another scheme",
         {"301 Moved Permanently|Location: http://cam/live\r\n"},
         {"cam:554"},
         "DESCRIBE rtsp://cam:554/old RTSP/1.0",
         "DESCRIBE answered \"RTSP/1.0 301 Moved Permanently\""},
    };
    for (const Case& c : cases)
    {
        Scripted s;
        s.open_expecting("rtsp://user:pw@cam/old", c.describe_answers, c.error, c.name);
        const bool opens = *c.error == '\0';
        EXPECT_EQ(c.connections, s.server.connections()) << c.name;
        const std::vector<std::string> describes = s.requests_of("DESCRIBE");
        ASSERT_EQ(c.describe_answers.size(), describes.size()) << c.name;
        EXPECT_EQ(c.last_describe, StartLine(describes.back())) << c.name;
        if (opens)
        {
            EXPECT_EQ("Basic dXNlcjpwdw==", HeaderOf(describes.back(), "Authorization")) << c.name;
        }
    }
}

// A server may start the media before its PLAY reply: those packets are handed on first, in
// order, up to 4096 of them; other channels are not kept.
TEST(RtspSessionScripted, MediaBeforeThePlayReplyComesFirstWithinItsBound)
{
    Scripted s;
    s.server.answer(Reply(1, "200 OK", "", kH264Sdp));
    s.server.answer(Reply(2, "200 OK", "Session: ABC\r\n"));
    std::string early;
    for (int i = 0; i < 4100; ++i)
        early += Frame(0, "p" + std::to_string(i)) + (i % 1000 == 0 ? Frame(1, "rtcp") : "");
    s.server.answer(early + Reply(3, "200 OK", "Session: ABC\r\n") + Frame(0, "after"));
    ASSERT_TRUE(s.open("rtsp://cam/live")) << s.error;
    const std::vector<std::string> packets = s.pump();
    ASSERT_EQ(4097u, packets.size());
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ("p" + std::to_string(i), packets[i]);
    EXPECT_EQ("after", packets.back());
    EXPECT_TRUE(s.pump().empty()) << "early packets are handed on once";
}

TEST(RtspSessionScripted, KeepAlivesComeAtHalfTheSessionTimeOut)
{
    struct Case
    {
        const char* session;
        uint64_t interval_ms;
    } cases[] = {{"ABC;timeout=4", 2000}, {"ABC; timeout=1", 1000}, {"ABC", 30000}};
    for (const Case& c : cases)
    {
        Scripted s;
        s.server.answer(Reply(1, "200 OK", "", kH264Sdp));
        s.answer_setup_and_play(2, c.session);
        ASSERT_TRUE(s.open("rtsp://cam/live")) << s.error;
        const uint64_t played_at = s.now;
        // Each keep-alive's reply comes among the media and is dropped there.
        s.server.answer(Frame(0, "m") + Reply(4) + Frame(0, "n"));
        s.server.answer(Reply(5));
        size_t packets = 0;
        while (s.now < played_at + 2 * c.interval_ms + 500)
            packets += s.pump().size();
        EXPECT_EQ(2u, packets) << c.session;
        const std::vector<std::string> keep_alives = s.requests_of("OPTIONS");
        ASSERT_EQ(2u, keep_alives.size()) << c.session;
        std::vector<uint64_t> sent_after;
        for (const auto& r : s.server.requests())
            if (StartLine(r.text) == "OPTIONS rtsp://cam:554/live RTSP/1.0")
                sent_after.push_back(r.at_ms - played_at);
        EXPECT_EQ((std::vector<uint64_t>{c.interval_ms, 2 * c.interval_ms}), sent_after) << c.session;
        EXPECT_EQ("ABC", HeaderOf(keep_alives[1], "Session"));
        EXPECT_EQ(0u, s.server.unanswered());
    }
}

// TEARDOWN waits for its own reply (reading the media before it) up to its time-out, then the
// connection is dropped; a session that never got as far as SETUP sends none.
TEST(RtspSessionScripted, TeardownWaitsForItsReplyWithinItsTimeOut)
{
    struct Case
    {
        const char* name;
        std::string answer;
        bool hang_up;
        uint64_t waited_ms;
    } cases[] = {
        {"reply among media", Frame(0, "x") + Frame(0, "y") + Reply(99) + Reply(4), false, 0},
        {"no reply", Frame(0, "x"), false, 1000},
        {"closed at once", "", true, 0},
    };
    for (const Case& c : cases)
    {
        Scripted s;
        s.answer_whole_open();
        ASSERT_TRUE(s.open("rtsp://cam/live")) << s.error;
        s.server.answer(c.answer, c.hang_up);
        const uint64_t before = s.now;
        s.session.close(1000);
        EXPECT_EQ(c.waited_ms, s.now - before) << c.name;
        EXPECT_FALSE(s.server.connected()) << c.name;
        EXPECT_EQ(0u, s.server.unread()) << c.name;
        ASSERT_EQ((std::vector<std::string>{"DESCRIBE", "SETUP", "PLAY", "TEARDOWN"}), s.server.methods()) << c.name;
        const std::string& teardown = s.server.requests().back().text;
        EXPECT_EQ("TEARDOWN rtsp://cam:554/live RTSP/1.0", StartLine(teardown));
        EXPECT_EQ("ABC", HeaderOf(teardown, "Session"));
        std::string error;
        EXPECT_FALSE(s.session.pump(
            100, [](const uint8_t*, size_t) {}, &error));
        EXPECT_EQ("not connected", error);
    }

    Scripted refused;
    refused.server.answer(Reply(1, "200 OK", "", kH264Sdp));
    refused.server.answer(Reply(2, "461 Unsupported Transport"));
    ASSERT_FALSE(refused.open("rtsp://cam/live"));
    refused.session.close(1000);
    EXPECT_EQ((std::vector<std::string>{"DESCRIBE", "SETUP"}), refused.server.methods());
    EXPECT_FALSE(refused.server.connected());
}

TEST(RtspSessionScripted, EveryFailedOpenSaysWhy)
{
    const std::string describe_ok = Reply(1, "200 OK", "", kH264Sdp);
    struct Case
    {
        const char* name;
        std::vector<std::string> answers;
        bool hang_up;         // after the last answer
        const char* refusal;  // of every connection
        bool stopped;
        const char* error;
    } cases[] = {
        {"not found", {Reply(1, "404 Not Found")}, false, "", false, "DESCRIBE answered \"RTSP/1.0 404 Not Found\""},
        {"no media",
         {Reply(1, "200 OK", "", "v=0\r\ns=x\r\n")},
         false,
         "",
         false,
         "the session description holds no media"},
        {"audio only", {Reply(1, "200 OK", "", "v=0\r\nm=audio 0 RTP/AVP 8\r\n")}, false, "", false, "no video track"},
        {"codec not taken",
         {Reply(1, "200 OK", "", "v=0\r\nm=video 0 RTP/AVP 26\r\n")},
         false,
         "",
         false,
         "no video track of a codec this source hands on"},
        {"setup refused",
         {describe_ok, Reply(2, "461 Unsupported Transport")},
         false,
         "",
         false,
         "SETUP answered \"RTSP/1.0 461 Unsupported Transport\""},
        {"play refused",
         {describe_ok, Reply(2, "200 OK", "Session: A\r\n"), Reply(3, "454 Session Not Found")},
         false,
         "",
         false,
         "PLAY answered \"RTSP/1.0 454 Session Not Found\""},
        {"closed", {""}, true, "", false, "DESCRIBE: the server closed the connection"},
        {"closed during setup",
         {describe_ok, Frame(0, "x")},
         true,
         "",
         false,
         "SETUP: the server closed the connection"},
        {"silent", {}, false, "", false, "DESCRIBE got no reply in time"},
        {"silent after setup",
         {describe_ok, Reply(2, "200 OK", "Session: A\r\n")},
         false,
         "",
         false,
         "PLAY got no reply in time"},
        {"body too long",
         {"RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 99999999\r\n\r\n"},
         false,
         "",
         false,
         "unreadable reply to DESCRIBE: message body of 99999999 bytes refused"},
        {"no connection", {}, false, "cannot connect: Connection refused", false, "cannot connect: Connection refused"},
        {"stopped", {}, false, "", true, "stopped"},
    };
    for (const Case& c : cases)
    {
        Scripted s;
        for (size_t i = 0; i < c.answers.size(); ++i)
            s.server.answer(c.answers[i], c.hang_up && i + 1 == c.answers.size());
        if (*c.refusal)
            s.server.refuse_connections(c.refusal);
        s.stop = c.stopped;
        const uint64_t before = s.now;
        EXPECT_FALSE(s.open("rtsp://user:secret@cam/live")) << c.name;
        EXPECT_EQ(c.error, s.error) << c.name;
        EXPECT_LE(s.now - before, 7000u) << c.name << ": the open keeps to its deadline";
    }
}

}  // namespace
