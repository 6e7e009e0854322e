// The pieces of the RTSP client taken one by one: URLs, what arrives on the connection, the
// session description, the RTP depacketiser and the login answers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "RtpDepacketizer.h"
#include "RtspAddress.h"
#include "RtspAuthorization.h"
#include "RtspInput.h"
#include "SessionDescription.h"

namespace {

typedef std::vector<uint8_t> Bytes;

TEST(RtspAddress, TakesTheUrlApartAndKeepsTheLoginOutOfRequests)
{
    struct Case
    {
        const char* url;
        const char* host;
        int port;
        const char* request;
        const char* user;
        const char* password;
    } cases[] = {
        {"rtsp://10.0.0.5/Streaming/Channels/102", "10.0.0.5", 554, "rtsp://10.0.0.5:554/Streaming/Channels/102", "", ""},
        {"RTSP://cam.local:8554/live?channel=1&subtype=0", "cam.local", 8554, "rtsp://cam.local:8554/live?channel=1&subtype=0", "", ""},
        {"rtsp://admin:s3cret@10.0.0.5:554/a", "10.0.0.5", 554, "rtsp://10.0.0.5:554/a", "admin", "s3cret"},
        // The login ends at the last "@"; percent escapes are decoded.
        {"rtsp://admin:p@ss:w0rd@10.0.0.5/a", "10.0.0.5", 554, "rtsp://10.0.0.5:554/a", "admin", "p@ss:w0rd"},
        {"rtsp://ad%6Din:a%40b@10.0.0.5/a#frag", "10.0.0.5", 554, "rtsp://10.0.0.5:554/a", "admin", "a@b"},
        {"rtsp://[::1]:8554/x", "::1", 8554, "rtsp://[::1]:8554/x", "", ""},
        {"rtsp://10.0.0.5", "10.0.0.5", 554, "rtsp://10.0.0.5:554/", "", ""},
    };
    for (const Case& c : cases)
    {
        RtspAddress a;
        ASSERT_TRUE(ParseRtspAddress(c.url, &a)) << c.url;
        EXPECT_EQ(c.host, a.host) << c.url;
        EXPECT_EQ(c.port, a.port) << c.url;
        EXPECT_EQ(c.request, a.request_url) << c.url;
        EXPECT_EQ(c.user, a.user) << c.url;
        EXPECT_EQ(c.password, a.password) << c.url;
    }
    for (const char* bad : {"rtsp://", "rtsp://:554/a", "rtsp://host:0/a", "rtsp://host:65536/a", "rtsp://host:80x/a",
                            "rtsp://[::1/a", "http://host/a", "rtsp://user@/a", "rtsp://ho st/a"})
    {
        RtspAddress a;
        EXPECT_FALSE(ParseRtspAddress(bad, &a)) << bad;
    }
}

TEST(RtspAddress, ControlsResolveAgainstTheBase)
{
    EXPECT_EQ("rtsp://h:554/live/trackID=1", ResolveControl("rtsp://h:554/live", "trackID=1"));
    EXPECT_EQ("rtsp://h:554/live/trackID=1", ResolveControl("rtsp://h:554/live/", "trackID=1"));
    EXPECT_EQ("rtsp://h:554/live/", ResolveControl("rtsp://h:554/live/", "*"));
    EXPECT_EQ("rtsp://h:554/live", ResolveControl("rtsp://h:554/live", ""));
    EXPECT_EQ("rtsp://other/x", ResolveControl("rtsp://h:554/live", "rtsp://other/x"));
    EXPECT_EQ("rtsp://h:554/live/stream=0", ResolveControl("rtsp://h:554/live", "/stream=0"));
}

// Everything that can come on the connection, in one byte string.
struct Wire
{
    std::string bytes;
    Wire& text(const std::string& t)
    {
        bytes += t;
        return *this;
    }
    Wire& frame(int channel, const std::string& payload)
    {
        bytes += '$';
        bytes += static_cast<char>(channel);
        bytes += static_cast<char>(payload.size() >> 8);
        bytes += static_cast<char>(payload.size() & 0xFF);
        bytes += payload;
        return *this;
    }
};

struct Taken
{
    std::vector<RtspMessage> messages;
    std::vector<std::pair<int, std::string>> frames;
    bool error = false;
};

// Feeds `bytes` in pieces of `step` bytes and takes out whatever is complete after each.
Taken Feed(const std::string& bytes, size_t step)
{
    RtspInput input;
    Taken taken;
    for (size_t at = 0; at < bytes.size() && !taken.error; at += step)
    {
        const size_t n = std::min(step, bytes.size() - at);
        input.append(reinterpret_cast<const uint8_t*>(bytes.data() + at), n);
        for (;;)
        {
            const RtspInput::Taken item = input.take();
            if (item.kind == RtspInput::kMessage)
                taken.messages.push_back(item.message);
            else if (item.kind == RtspInput::kFrame)
                taken.frames.emplace_back(item.channel, std::string(reinterpret_cast<const char*>(item.payload), item.size));
            else
            {
                taken.error = item.kind == RtspInput::kError;
                break;
            }
        }
    }
    return taken;
}

TEST(RtspInput, RepliesAndInterleavedFramesComeApartWhateverTheReadSizes)
{
    Wire wire;
    wire.text("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Base: rtsp://h/live/\r\nContent-Length: 5\r\n\r\nv=0\r\n")
        .frame(0, std::string("\x80\x60\x00\x01", 4) + "media")
        .text("garbage\x01\x02")  // a server's stray bytes: skipped
        .frame(1, "rtcp")
        .text("RTSP/1.0 401 Unauthorized\nCSeq: 3\nWWW-Authenticate: Basic realm=\"a\"\nWWW-Authenticate: Digest realm=\"a\",\n nonce=\"n\"\n\n")
        .text("OPTIONS rtsp://client RTSP/1.0\r\nCSeq: 9\r\n\r\n")
        .frame(0, "");
    for (size_t step : {size_t(1), size_t(3), size_t(7), wire.bytes.size()})
    {
        const Taken t = Feed(wire.bytes, step);
        ASSERT_FALSE(t.error) << step;
        ASSERT_EQ(3u, t.messages.size()) << step;
        EXPECT_TRUE(t.messages[0].response);
        EXPECT_EQ(200, t.messages[0].status);
        EXPECT_EQ(2, t.messages[0].cseq());
        EXPECT_EQ("v=0\r\n", t.messages[0].body);
        ASSERT_NE(nullptr, t.messages[0].header("content-base"));
        EXPECT_EQ("rtsp://h/live/", *t.messages[0].header("content-base"));
        EXPECT_EQ(401, t.messages[1].status);
        const std::vector<std::string> challenges = t.messages[1].headers_named("WWW-Authenticate");
        ASSERT_EQ(2u, challenges.size());
        EXPECT_EQ("Digest realm=\"a\", nonce=\"n\"", challenges[1]);  // folded line joined
        EXPECT_FALSE(t.messages[2].response);  // the server's own request
        ASSERT_EQ(3u, t.frames.size()) << step;
        EXPECT_EQ(0, t.frames[0].first);
        EXPECT_EQ(std::string("\x80\x60\x00\x01", 4) + "media", t.frames[0].second);
        EXPECT_EQ(1, t.frames[1].first);
        EXPECT_EQ("", t.frames[2].second);
    }
}

TEST(RtspInput, OversizedHeadsAndBodiesAreErrorsNotWaits)
{
    std::string long_head = "RTSP/1.0 200 OK\r\nX: " + std::string(RtspInput::kMaxHeadBytes, 'a');
    EXPECT_TRUE(Feed(long_head, 4096).error);
    EXPECT_TRUE(Feed("RTSP/1.0 200 OK\r\nContent-Length: 9999999\r\n\r\n", 64).error);
    EXPECT_TRUE(Feed("RTSP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n", 64).error);
    // A text line without a start line is skipped byte by byte, never taken as a reply.
    const Taken t = Feed("hello world\r\n\r\nRTSP/1.0 200 OK\r\nCSeq: 1\r\n\r\n", 5);
    EXPECT_FALSE(t.error);
    ASSERT_EQ(1u, t.messages.size());
    EXPECT_EQ(1, t.messages[0].cseq());
}

TEST(SessionDescription, FindsTheVideoTracksTheirCodecsControlsAndParameterSets)
{
    const std::string sdp =
        "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\na=control:rtsp://h/live/\r\n"
        "m=audio 0 RTP/AVP 8\r\na=rtpmap:8 PCMA/8000\r\na=control:trackID=0\r\n"
        "m=video 0 RTP/AVP 96\r\na=rtpmap:96 h264/90000\r\n"
        "a=fmtp:96 packetization-mode=1; profile-level-id=42e01f; sprop-parameter-sets=Z0LAHtkA,aM4="
        "\r\na=control:trackID=1\r\n"
        "m=video 0 RTP/AVP 97 26\na=rtpmap:97 H265/90000\n"
        "a=fmtp:97 sprop-vps=QAE=;sprop-sps=QgE=;sprop-pps=RAE=\na=control:trackID=2\n"
        "m=video 0 RTP/AVP 98\r\na=rtpmap:98 MP4V-ES/90000\r\na=fmtp:98 profile-level-id=1;config=000001B001\r\n";
    SessionDescription d;
    ASSERT_TRUE(ParseSessionDescription(sdp, &d));
    EXPECT_EQ("rtsp://h/live/", d.session_control);
    ASSERT_EQ(4u, d.video.size());
    EXPECT_EQ("H264", d.video[0].encoding);
    EXPECT_EQ(96, d.video[0].payload_type);
    EXPECT_EQ("trackID=1", d.video[0].control);
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0x67, 0x42, 0xc0, 0x1e, 0xd9, 0x00, 0, 0, 0, 1, 0x68, 0xce}), d.video[0].parameter_sets);
    EXPECT_EQ("H265", d.video[1].encoding);
    EXPECT_EQ(Bytes({0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0, 0, 0, 1, 0x44, 0x01}), d.video[1].parameter_sets);
    EXPECT_EQ("JPEG", d.video[2].encoding);  // static payload type 26 in the same section
    EXPECT_EQ("trackID=2", d.video[2].control);
    EXPECT_EQ("MP4V-ES", d.video[3].encoding);
    EXPECT_EQ(Bytes({0, 0, 1, 0xB0, 0x01}), d.video[3].config);

    SessionDescription none;
    EXPECT_FALSE(ParseSessionDescription("v=0\r\ns=nothing\r\n", &none));
    EXPECT_FALSE(ParseSessionDescription("", &none));
    EXPECT_EQ(Bytes({'h', 'i'}), DecodeBase64("aGk"));
    EXPECT_EQ(Bytes({'h', 'i'}), DecodeBase64("aGk="));
}

// RTP packets of payload type 96.
Bytes Rtp(uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload)
{
    Bytes p = {0x80, static_cast<uint8_t>((marker ? 0x80 : 0) | 96), static_cast<uint8_t>(sequence >> 8),
               static_cast<uint8_t>(sequence), static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
               static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp), 0, 0, 0, 1};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

struct Pictures
{
    std::vector<std::pair<Bytes, bool>> got;
    RtpDepacketizer::Emit emit()
    {
        return [this](const uint8_t* d, size_t n, bool key) { got.emplace_back(Bytes(d, d + n), key); };
    }
};

Bytes StartCoded(std::initializer_list<Bytes> nals)
{
    Bytes out;
    for (const Bytes& n : nals)
    {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// The latency this client exists for: a picture goes on with its marker packet, not when the
// next picture begins.
TEST(RtpDepacketizer, H264PicturesGoOnWithTheirMarkerPacket)
{
    RtpDepacketizer d(RtpDepacketizer::kH264, 96);
    Pictures p;
    const Bytes sps = {0x67, 1, 2}, pps = {0x68, 3}, idr_head = {0x65, 0xAA, 0xBB}, idr_tail = {0xCC, 0xDD};
    // STAP-A with SPS and PPS, then an IDR slice in two FU-A pieces.
    d.push(Rtp(1, 1000, false, Bytes({24, 0, 3, 0x67, 1, 2, 0, 2, 0x68, 3})).data(), 22, p.emit());
    d.push(Rtp(2, 1000, false, Bytes({0x7C, 0x85, 0xAA, 0xBB})).data(), 16, p.emit());
    EXPECT_TRUE(p.got.empty());
    d.push(Rtp(3, 1000, true, Bytes({0x7C, 0x45, 0xCC, 0xDD})).data(), 16, p.emit());
    ASSERT_EQ(1u, p.got.size());  // no need to see the next picture first
    EXPECT_EQ(StartCoded({sps, pps, {0x65, 0xAA, 0xBB, 0xCC, 0xDD}}), p.got[0].first);
    EXPECT_TRUE(p.got[0].second);

    // Two slices of one P picture as single NAL units: one picture.
    d.push(Rtp(4, 4600, false, Bytes({0x41, 1})).data(), 14, p.emit());
    d.push(Rtp(5, 4600, true, Bytes({0x41, 2})).data(), 14, p.emit());
    ASSERT_EQ(2u, p.got.size());
    EXPECT_EQ(StartCoded({{0x41, 1}, {0x41, 2}}), p.got[1].first);
    EXPECT_FALSE(p.got[1].second);

    // A lost marker: the next timestamp ends the picture.
    d.push(Rtp(6, 8200, false, Bytes({0x41, 3})).data(), 14, p.emit());
    d.push(Rtp(7, 11800, true, Bytes({0x41, 4})).data(), 14, p.emit());
    ASSERT_EQ(4u, p.got.size());
    EXPECT_EQ(StartCoded({{0x41, 3}}), p.got[2].first);
    EXPECT_EQ(StartCoded({{0x41, 4}}), p.got[3].first);
    EXPECT_EQ(0u, d.dropped_pictures());
}

TEST(RtpDepacketizer, PicturesThatLostPacketsAreDroppedWhole)
{
    RtpDepacketizer d(RtpDepacketizer::kH264, 96);
    Pictures p;
    d.push(Rtp(10, 0, false, Bytes({0x7C, 0x85, 1})).data(), 15, p.emit());
    // Sequence 11 never comes.
    d.push(Rtp(12, 0, true, Bytes({0x7C, 0x45, 3})).data(), 15, p.emit());
    EXPECT_TRUE(p.got.empty());
    EXPECT_EQ(1u, d.dropped_pictures());
    // A fragment without its start, then a malformed aggregation packet: dropped as well.
    d.push(Rtp(13, 3600, true, Bytes({0x7C, 0x05, 4})).data(), 15, p.emit());
    d.push(Rtp(14, 7200, true, Bytes({24, 0, 9, 0x41})).data(), 16, p.emit());
    EXPECT_TRUE(p.got.empty());
    EXPECT_EQ(3u, d.dropped_pictures());
    // The stream goes on with the next whole picture.
    d.push(Rtp(15, 10800, true, Bytes({0x41, 7})).data(), 14, p.emit());
    ASSERT_EQ(1u, p.got.size());
    EXPECT_EQ(StartCoded({{0x41, 7}}), p.got[0].first);
}

TEST(RtpDepacketizer, HeaderExtensionsCsrcsPaddingAndOtherPayloadTypesAreHandled)
{
    RtpDepacketizer d(RtpDepacketizer::kH264, 96);
    Pictures p;
    // Two CSRCs, a one-word extension and two bytes of padding around a single NAL unit.
    Bytes packet = {0xB2, 0x80 | 96, 0, 1, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3,
                    0xBE, 0xDE, 0, 1, 9, 9, 9, 9, 0x65, 0x11, 0, 2};
    d.push(packet.data(), packet.size(), p.emit());
    ASSERT_EQ(1u, p.got.size());
    EXPECT_EQ(StartCoded({{0x65, 0x11}}), p.got[0].first);

    Bytes other = Rtp(2, 9, true, Bytes({0x41, 1}));
    other[1] = 0x80 | 97;
    d.push(other.data(), other.size(), p.emit());
    EXPECT_EQ(1u, p.got.size());
    for (const Bytes& bad : {Bytes({0x80, 96}), Bytes({0x40, 96, 0, 3, 0, 0, 0, 9, 0, 0, 0, 1, 0x41}),
                             Bytes({0x8F, 96, 0, 3, 0, 0, 0, 9, 0, 0, 0, 1}), Bytes({0xA0, 0xE0, 0, 3, 0, 0, 0, 9, 0, 0, 0, 1, 0x41, 9})})
        d.push(bad.data(), bad.size(), p.emit());
    EXPECT_EQ(1u, p.got.size());
    EXPECT_EQ(4u, d.bad_packets());
}

TEST(RtpDepacketizer, H265FragmentsAndAggregationsMakeIrapPictures)
{
    RtpDepacketizer d(RtpDepacketizer::kH265, 96);
    Pictures p;
    // Aggregation packet (type 48) with VPS and SPS, then an IDR_W_RADL (19) in two fragments.
    d.push(Rtp(1, 0, false, Bytes({0x60, 0x01, 0, 3, 0x40, 0x01, 7, 0, 3, 0x42, 0x01, 8})).data(), 24, p.emit());
    d.push(Rtp(2, 0, false, Bytes({0x62, 0x01, 0x80 | 19, 0xAA})).data(), 16, p.emit());
    d.push(Rtp(3, 0, true, Bytes({0x62, 0x01, 0x40 | 19, 0xBB})).data(), 16, p.emit());
    ASSERT_EQ(1u, p.got.size());
    EXPECT_EQ(StartCoded({{0x40, 0x01, 7}, {0x42, 0x01, 8}, {0x26, 0x01, 0xAA, 0xBB}}), p.got[0].first);
    EXPECT_TRUE(p.got[0].second);
    d.push(Rtp(4, 3600, true, Bytes({0x02, 0x01, 5})).data(), 15, p.emit());  // TRAIL_R
    ASSERT_EQ(2u, p.got.size());
    EXPECT_FALSE(p.got[1].second);
}

// With sprop-max-don-diff above 0 every unit carries its decoding order number, which is not
// part of the NAL unit.
TEST(RtpDepacketizer, H265DecodingOrderNumbersAreLeftOut)
{
    SessionDescription desc;
    ASSERT_TRUE(ParseSessionDescription("m=video 0 RTP/AVP 96\r\na=rtpmap:96 H265/90000\r\n"
                                        "a=fmtp:96 sprop-max-don-diff=2\r\n", &desc));
    ASSERT_EQ(1u, desc.video.size());
    ASSERT_TRUE(desc.video[0].donl);
    RtpDepacketizer d(RtpDepacketizer::kH265, 96);
    d.set_donl(desc.video[0].donl);
    Pictures p;
    // AP: DONL, VPS; DOND, SPS. Then a single CRA (21) with its DONL.
    d.push(Rtp(1, 0, false, Bytes({0x60, 0x01, 0, 7, 0, 3, 0x40, 0x01, 7, 1, 0, 3, 0x42, 0x01, 8})).data(), 27, p.emit());
    d.push(Rtp(2, 0, true, Bytes({0x2A, 0x01, 0, 8, 0xAA})).data(), 17, p.emit());
    // A TRAIL_R in two fragments: only the first carries a DONL.
    d.push(Rtp(3, 3600, false, Bytes({0x62, 0x01, 0x80 | 1, 0, 9, 0xBB})).data(), 18, p.emit());
    d.push(Rtp(4, 3600, true, Bytes({0x62, 0x01, 0x40 | 1, 0xCC})).data(), 16, p.emit());
    ASSERT_EQ(2u, p.got.size());
    EXPECT_EQ(StartCoded({{0x40, 0x01, 7}, {0x42, 0x01, 8}, {0x2A, 0x01, 0xAA}}), p.got[0].first);
    EXPECT_TRUE(p.got[0].second);
    EXPECT_EQ(StartCoded({{0x02, 0x01, 0xBB, 0xCC}}), p.got[1].first);
    EXPECT_EQ(0u, d.dropped_pictures());
}

TEST(RtpDepacketizer, Mpeg4KeyPicturesGetTheAnnouncedConfiguration)
{
    RtpDepacketizer d(RtpDepacketizer::kMpeg4, 96);
    d.set_config({0, 0, 1, 0xB0, 0x01});
    Pictures p;
    d.push(Rtp(1, 0, true, Bytes({0, 0, 1, 0xB6, 0x10, 0x22})).data(), 18, p.emit());  // I-VOP
    d.push(Rtp(2, 3600, true, Bytes({0, 0, 1, 0xB6, 0x50, 0x33})).data(), 18, p.emit());  // P-VOP
    ASSERT_EQ(2u, p.got.size());
    EXPECT_EQ(Bytes({0, 0, 1, 0xB0, 0x01, 0, 0, 1, 0xB6, 0x10, 0x22}), p.got[0].first);
    EXPECT_TRUE(p.got[0].second);
    EXPECT_EQ(Bytes({0, 0, 1, 0xB6, 0x50, 0x33}), p.got[1].first);
    EXPECT_FALSE(p.got[1].second);
}

// One packet with several VOPs (as GStreamer's payloader packs small ones): a picture each,
// headers going with the VOP they stand before; a picture cut over packets stays whole.
TEST(RtpDepacketizer, Mpeg4PacketsWithSeveralVopsGiveAPictureEach)
{
    RtpDepacketizer d(RtpDepacketizer::kMpeg4, 96);
    d.set_config({0, 0, 1, 0xB0, 0x01});
    Pictures p;
    const Bytes p1 = {0, 0, 1, 0xB6, 0x50, 0x01}, p2 = {0, 0, 1, 0xB6, 0x50, 0x02};
    const Bytes gov = {0, 0, 1, 0xB3, 0x00}, i_vop = {0, 0, 1, 0xB6, 0x10, 0x03};
    Bytes packed = p1;
    for (const Bytes* b : {&p2, &gov, &i_vop})
        packed.insert(packed.end(), b->begin(), b->end());
    d.push(Rtp(1, 0, true, packed).data(), 12 + packed.size(), p.emit());
    ASSERT_EQ(3u, p.got.size());
    EXPECT_EQ(p1, p.got[0].first);
    EXPECT_FALSE(p.got[0].second);
    EXPECT_EQ(p2, p.got[1].first);
    Bytes keyed = {0, 0, 1, 0xB0, 0x01};
    keyed.insert(keyed.end(), gov.begin(), gov.end());
    keyed.insert(keyed.end(), i_vop.begin(), i_vop.end());
    EXPECT_EQ(keyed, p.got[2].first) << "the configuration, then the group header and the I-VOP";
    EXPECT_TRUE(p.got[2].second);

    // A VOP over two packets; 00 00 01 followed by a byte that opens no header is VOP data.
    d.push(Rtp(2, 3600, false, Bytes({0, 0, 1, 0xB6, 0x50, 0, 0, 1})).data(), 20, p.emit());
    d.push(Rtp(3, 3600, true, Bytes({0x85, 0x44})).data(), 14, p.emit());
    ASSERT_EQ(4u, p.got.size());
    EXPECT_EQ(Bytes({0, 0, 1, 0xB6, 0x50, 0, 0, 1, 0x85, 0x44}), p.got[3].first);
    EXPECT_EQ(4u, d.pictures());
}

// Digest fields of an Authorization value.
std::map<std::string, std::string> DigestFields(const std::string& header)
{
    std::map<std::string, std::string> out;
    size_t i = header.find(' ') + 1;
    while (i < header.size())
    {
        const size_t eq = header.find('=', i);
        std::string key = header.substr(i, eq - i);
        std::string value;
        size_t j = eq + 1;
        if (header[j] == '"')
        {
            const size_t close = header.find('"', j + 1);
            value = header.substr(j + 1, close - j - 1);
            j = close + 1;
        }
        else
        {
            const size_t comma = header.find(',', j);
            value = header.substr(j, comma == std::string::npos ? std::string::npos : comma - j);
            j = comma == std::string::npos ? header.size() : comma;
        }
        out[key] = value;
        i = j;
        while (i < header.size() && (header[i] == ',' || header[i] == ' '))
            ++i;
    }
    return out;
}

TEST(RtspAuthorization, AnswersDigestAndBasicChallenges)
{
    RtspAuthorization none;
    EXPECT_FALSE(none.take_challenge({"Basic realm=\"x\""}));  // no login to give

    RtspAuthorization basic;
    basic.set_login("user", "pass");
    EXPECT_EQ("", basic.header("DESCRIBE", "rtsp://h/a"));  // nothing before a challenge
    ASSERT_TRUE(basic.take_challenge({"Basic realm=\"cam\""}));
    EXPECT_EQ("Basic dXNlcjpwYXNz", basic.header("DESCRIBE", "rtsp://h/a"));

    // RFC 2617's example login, answered with qop=auth; Digest is preferred over Basic.
    RtspAuthorization digest;
    digest.set_login("Mufasa", "Circle Of Life");
    ASSERT_TRUE(digest.take_challenge({"Basic realm=\"testrealm@host.com\"",
                                       "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
                                       "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\""}));
    for (int round = 1; round <= 2; ++round)
    {
        auto f = DigestFields(digest.header("DESCRIBE", "/dir/index.html"));
        EXPECT_EQ("Mufasa", f["username"]);
        EXPECT_EQ("5ccc069c403ebaf9f0171e9517f40e41", f["opaque"]);
        EXPECT_EQ(round == 1 ? "00000001" : "00000002", f["nc"]);
        const std::string ha1 = Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
        const std::string ha2 = Md5Hex("DESCRIBE:/dir/index.html");
        EXPECT_EQ(Md5Hex(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:" + f["nc"] + ":" + f["cnonce"] + ":auth:" + ha2),
                  f["response"]);
    }
    // RFC 2617's own figure for its GET with cnonce 0a4f113b, as a check of the MD5 chain.
    EXPECT_EQ("6629fae49393a05397450978507c4ef1",
              Md5Hex(Md5Hex("Mufasa:testrealm@host.com:Circle Of Life") + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" +
                     Md5Hex("GET:/dir/index.html")));

    // Without qop (RFC 2069 form) and with a stale nonce.
    RtspAuthorization plain;
    plain.set_login("u", "p");
    ASSERT_TRUE(plain.take_challenge({"Digest realm=\"r\", nonce=\"n1\", stale=TRUE"}));
    EXPECT_TRUE(plain.stale());
    auto f = DigestFields(plain.header("SETUP", "rtsp://h/a/track1"));
    EXPECT_EQ(Md5Hex(Md5Hex("u:r:p") + ":n1:" + Md5Hex("SETUP:rtsp://h/a/track1")), f["response"]);
    EXPECT_EQ(0u, f.count("qop"));

    RtspAuthorization sha;
    sha.set_login("u", "p");
    EXPECT_FALSE(sha.take_challenge({"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"}));
}

}  // namespace
