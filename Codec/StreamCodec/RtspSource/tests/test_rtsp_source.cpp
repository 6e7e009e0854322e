// RtspSource against GStreamer's RTSP server: loaded from the staged tree through the plug-in
// manager, created by class id and played as MediaPipeline's player would.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Utils/AnnexB.h"
#include "RtspPeer.h"
#include "Utils/StreamRecords.h"

namespace {

struct Media
{
    const char* mount;
    const char* codec;    // server codec name
    const char* format;   // ffmpeg demuxer of the raw file
    int wire_codec;       // expected vcodecid
};

const Media kH264 = {"h264", "h264", "h264", kWireCodecH264};
const Media kH265 = {"h265", "h265", "hevc", kWireCodecHevc};
const Media kResize = {"resize", "h264", "h264", kWireCodecH264};
// GStreamer's rtpmp4vpay packs small VOPs together in one packet.
const Media kMpeg4 = {"mpeg4", "mpeg4", "m4v", kWireCodecMpeg4Old};

void PrintTo(const Media& m, std::ostream* os)
{
    *os << m.mount;
}

bool IsHeaderPacket(const Packet& p)
{
    return StreamHeader1::IsHeader(p.data.data(), static_cast<int>(p.data.size()));
}

// Frames after the first header.
size_t FrameCount(const std::vector<Packet>& packets)
{
    size_t n = 0;
    for (const Packet& p : packets)
        n += IsHeaderPacket(p) ? 0 : 1;
    return n;
}

StreamOpenParam Request(const std::string& url)
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_RTSP;
    r.url = url;
    return r;
}

class RtspSourceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir_ = new TempDir("rtsp_source");
        OpenTestLog(dir_->file("rtsp_source_test.log"));
        ASSERT_TRUE(MakeStreamFile(dir_->file("h264.h264"), "h264", "320x240", 2));
        ASSERT_TRUE(MakeStreamFile(dir_->file("h265.h265"), "h265", "320x240", 2));
        ASSERT_TRUE(MakeStreamFile(dir_->file("mpeg4.m4v"), "mpeg4", "320x240", 2));
        ASSERT_TRUE(MakeStreamFile(dir_->file("mjpeg.mjpeg"), "mjpeg", "320x240", 1));
        // Two sequences of different sizes back to back: one stream that changes resolution.
        ASSERT_TRUE(MakeStreamFile(dir_->file("r1.h264"), "h264", "320x240", 1));
        ASSERT_TRUE(MakeStreamFile(dir_->file("r2.h264"), "h264", "480x272", 1));
        ASSERT_TRUE(RunCommand("cat '" + dir_->file("r1.h264") + "' '" + dir_->file("r2.h264") +
                               "' > '" + dir_->file("resize.h264") + "'"));
        // Parameter sets in the first key frame only, as cameras that announce them in the
        // session description send them: the second second's key frame comes without.
        ASSERT_TRUE(MakeStreamFile(dir_->file("s1.h264"), "h264", "320x240", 1));
        ASSERT_TRUE(RunCommand("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 "
                               "-ss 1 -t 1 -pix_fmt yuv420p -c:v libx264 -bf 0 -g 25 "
                               "-bsf:v filter_units=remove_types=6-8 -f h264 '" + dir_->file("s2.h264") + "'"));
        ASSERT_TRUE(RunCommand("cat '" + dir_->file("s1.h264") + "' '" + dir_->file("s2.h264") +
                               "' > '" + dir_->file("sdp.h264") + "'"));
        // Long enough to still be playing when a test pauses the server.
        ASSERT_TRUE(MakeStreamFile(dir_->file("long.h264"), "h264", "160x120", 30));
        server_ = new RtspServer({"--stream", "h264=h264:" + dir_->file("h264.h264"),
                                  "--stream", "h265=h265:" + dir_->file("h265.h265"),
                                  "--stream", "mpeg4=mpeg4:" + dir_->file("mpeg4.m4v"),
                                  "--stream", "mjpeg=mjpeg:" + dir_->file("mjpeg.mjpeg"),
                                  "--stream", "resize=h264:" + dir_->file("resize.h264"),
                                  "--stream", "sdp=h264:" + dir_->file("sdp.h264"),
                                  "--stream", "long=h264:" + dir_->file("long.h264")});
        ASSERT_TRUE(server_->ready());
    }

    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
        delete dir_;
        dir_ = nullptr;
    }

    static std::string source_file(const Media& m)
    {
        const char* ext = m.wire_codec == kWireCodecHevc       ? ".h265"
                          : m.wire_codec == kWireCodecMpeg4Old ? ".m4v"
                                                               : ".h264";
        return dir_->file(std::string(m.mount) + ext);
    }

    // Checks that the frames after header `header_index` decode exactly like the source file.
    // `missing_tail` pictures may be absent at the end: on a stream that goes on, FFmpeg's
    // parser holds the last frame until the next one begins.
    static void ExpectDecodesLikeSource(const std::vector<Packet>& packets, size_t header_index,
                                        const Media& m, size_t missing_tail = 0,
                                        size_t picture_size = 320 * 240 * 3 / 2)
    {
        const std::string got = dir_->file(std::string("got_") + m.mount);
        ASSERT_TRUE(WriteFrames(packets, header_index, got));
        ASSERT_TRUE(DecodeToI420(got, m.format, got + ".yuv"));
        ASSERT_TRUE(DecodeToI420(source_file(m), m.format, got + ".src.yuv"));
        const std::string decoded = ReadFileBytes(got + ".yuv");
        const std::string expected = ReadFileBytes(got + ".src.yuv");
        ASSERT_FALSE(expected.empty());
        EXPECT_LE(decoded.size(), expected.size());
        EXPECT_GE(decoded.size() + missing_tail * picture_size, expected.size());
        EXPECT_TRUE(expected.compare(0, decoded.size(), decoded) == 0)
            << "decoded pictures differ from the source's";
    }

    static TempDir* dir_;
    static RtspServer* server_;
};

TempDir* RtspSourceTest::dir_ = nullptr;
RtspServer* RtspSourceTest::server_ = nullptr;

class RtspSourcePlayTest : public RtspSourceTest, public ::testing::WithParamInterface<Media>
{
};

// Header first, then frames with their FrameInfo, and the Annex-B decodes like the source.
TEST_P(RtspSourcePlayTest, DeliversHeaderThenFramesThatDecodeLikeTheSource)
{
    const Media& m = GetParam();
    const std::string expected_yuv = dir_->file(std::string("expect_") + m.mount + ".yuv");
    ASSERT_TRUE(DecodeToI420(source_file(m), m.format, expected_yuv));
    ASSERT_TRUE(RunCommand("test -s '" + expected_yuv + "'"));

    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    ASSERT_TRUE(source.valid());
    ASSERT_EQ(0, source->set_callback(&sink));
    ASSERT_EQ(0, source->realdata_play(Request(server_->url(m.mount))));

    // 2 s of 25 fps: wait for all 50 frames (the server plays in real time).
    ASSERT_TRUE(sink.wait_until([](const std::vector<Packet>& p) { return FrameCount(p) >= 50; }, 30000))
        << "frames received: " << sink.count();
    usleep(300 * 1000);  // anything beyond the source's frames would show up now
    EXPECT_EQ(0, source->realstop());
    const std::vector<Packet> packets = sink.packets();

    ASSERT_FALSE(packets.empty());
    const Packet& header = packets[0];
    EXPECT_EQ(1, header.kind);
    ASSERT_EQ(256u, header.data.size());
    EXPECT_EQ(0, header.data.compare(0, 14, "ZQ-STREAM-FILE"));
    EXPECT_EQ(m.wire_codec, StreamHeader1::ReadInt(header.data.data(), StreamHeader1::kCodecOffset));
    for (size_t i = 14; i < 256; ++i)
    {
        if (i < 164 || i >= 168)
        {
            ASSERT_EQ(0, header.data[i]) << "header byte " << i;
        }
    }
    const FrameInfo zero = {};
    EXPECT_EQ(0, std::memcmp(&zero, &header.info, sizeof(zero)));

    EXPECT_EQ(1, packets[1].info.frame_type) << "the first frame is a key frame";
    size_t keys = 0;
    for (size_t i = 1; i < packets.size(); ++i)
    {
        const Packet& p = packets[i];
        ASSERT_FALSE(IsHeaderPacket(p)) << "a second header at " << i;
        EXPECT_EQ(1, p.kind);
        EXPECT_TRUE(p.info.frame_type == 1 || p.info.frame_type == 2) << p.info.frame_type;
        EXPECT_EQ(25, p.info.frame_rate);
        EXPECT_EQ(0, p.info.timestamp);
        EXPECT_EQ(0, p.info.width);
        EXPECT_EQ(0, p.info.height);
        EXPECT_EQ(0, p.info.reserved16);
        keys += p.info.frame_type == 1 ? 1 : 0;
    }
    EXPECT_EQ(2u, keys) << "one key frame a second";
    EXPECT_EQ(50u, packets.size() - 1);

    ExpectDecodesLikeSource(packets, 0, m);
}

INSTANTIATE_TEST_SUITE_P(Streams, RtspSourcePlayTest, ::testing::Values(kH264, kH265, kResize, kMpeg4),
                         [](const ::testing::TestParamInfo<Media>& info) { return std::string(info.param.mount); });

bool HasSps(const Packet& p)
{
    const auto* data = reinterpret_cast<const uint8_t*>(p.data.data());
    for (const NalUnit& n : SplitAnnexB(kWireCodecH264, data, p.data.size()))
        if (IsSequenceParameterSetNal(kWireCodecH264, n.type))
            return true;
    return false;
}

// Every key frame carries its parameter sets, so a consumer can start at any key frame even
// when the server sent them only once.
TEST_F(RtspSourceTest, EveryKeyFrameCarriesItsParameterSets)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(server_->url("sdp"))));
    ASSERT_TRUE(sink.wait_until([](const std::vector<Packet>& p) { return FrameCount(p) >= 50; }, 30000));
    source->realstop();
    std::vector<Packet> packets = sink.packets();

    size_t second_key = 0;
    for (size_t i = 1; i < packets.size(); ++i)
    {
        if (packets[i].info.frame_type != 1)
            continue;
        EXPECT_TRUE(HasSps(packets[i])) << "key frame at " << i;
        if (i > 1 && second_key == 0)
            second_key = i;
    }
    ASSERT_EQ(26u, second_key);

    // Decoding from the second key frame on gives the source's pictures 25 to 49.
    const std::string got = dir_->file("got_sdp_tail.h264");
    std::vector<Packet> tail(packets.begin() + static_cast<long>(second_key) - 1, packets.end());
    ASSERT_TRUE(WriteFrames(tail, 0, got));
    ASSERT_TRUE(DecodeToI420(got, "h264", got + ".yuv"));
    ASSERT_TRUE(DecodeToI420(dir_->file("sdp.h264"), "h264", got + ".src.yuv"));
    const size_t picture = 320 * 240 * 3 / 2;
    const std::string expected = ReadFileBytes(got + ".src.yuv");
    ASSERT_EQ(50 * picture, expected.size());
    EXPECT_TRUE(ReadFileBytes(got + ".yuv") == expected.substr(25 * picture));
}

// Refused before any network access: only URLs that begin with rtsp:// are opened.
TEST_F(RtspSourceTest, RefusesUrlsThatDoNotBeginWithRtsp)
{
    const std::string good = server_->url("h264");
    const std::string urls[] = {
        "",
        "file:///etc/passwd?rtsp://127.0.0.1/x",
        "file:" + dir_->file("h264.h264") + "?" + good,
        "http://127.0.0.1:" + std::to_string(server_->port()) + "/" + good,
        " " + good,
        "rtsps://127.0.0.1:" + std::to_string(server_->port()) + "/h264",
        "rtsp:/127.0.0.1/h264",
    };
    for (const std::string& url : urls)
    {
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
        ASSERT_TRUE(source.valid());
        source->set_callback(&sink);
        EXPECT_EQ(-1, source->realdata_play(Request(url))) << url;
        EXPECT_EQ(-1, source->realstop()) << "no task was made for " << url;
        EXPECT_EQ(0u, sink.count()) << url;
    }
}

TEST_F(RtspSourceTest, FailedOpenDeliversNothing)
{
    // A port nobody listens on, and a mount the server does not have.
    const std::string urls[] = {
        "rtsp://127.0.0.1:1/h264",
        server_->url("no_such_mount"),
    };
    for (const std::string& url : urls)
    {
        PacketCollector sink;
        XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
        source->set_callback(&sink);
        EXPECT_EQ(-1, source->realdata_play(Request(url))) << url;
        usleep(200 * 1000);
        EXPECT_EQ(0u, sink.count()) << url;
        EXPECT_EQ(0, source->realstop());
    }
}

// Motion JPEG (rtpjpegpay): no codec the system decodes, refused at the open with its name.
TEST_F(RtspSourceTest, RefusesAVideoCodecItCannotHandOnAndNamesIt)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    const std::string url = server_->url("mjpeg");
    EXPECT_EQ(-1, source->realdata_play(Request(url)));
    EXPECT_EQ(0u, sink.count());
    const std::string line = "StreamRtsp_Task::open_url(" + url + ") unsupported video codec JPEG.";
    EXPECT_NE(std::string::npos, LoggedText().find(line)) << LoggedText();
}

// A peer that takes the connection but never answers: the open gives up after its time-out.
TEST_F(RtspSourceTest, SilentServerFailsTheOpen)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
    ASSERT_EQ(0, listen(listener, 4));  // the kernel completes the handshake; nobody reads
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    const uint64_t start = NowMs();
    EXPECT_EQ(-1, source->realdata_play(Request("rtsp://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/x")));
    const uint64_t took = NowMs() - start;
    EXPECT_GE(took, 6000u);
    EXPECT_LE(took, 7000u + 5000u);
    EXPECT_EQ(0u, sink.count());
    close(listener);
}

TEST_F(RtspSourceTest, RealstopWithoutPlayFails)
{
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    ASSERT_TRUE(source.valid());
    EXPECT_EQ(-1, source->realstop());
}

// A second play on the same source ends the first stream before the second one starts.
TEST_F(RtspSourceTest, SecondPlayReplacesTheRunningStream)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(server_->url("long"))));
    ASSERT_TRUE(sink.wait_for_count(10, 30000));

    ASSERT_EQ(0, source->realdata_play(Request(server_->url("h265"))));
    ASSERT_TRUE(sink.wait_until(
        [](const std::vector<Packet>& p) {
            size_t second = 0;
            for (size_t i = 1; i < p.size(); ++i)
                if (IsHeaderPacket(p[i]))
                    second = i;
            return second > 0 && p.size() - second - 1 >= 50;
        },
        30000));
    usleep(300 * 1000);
    source->realstop();

    const std::vector<Packet> packets = sink.packets();
    size_t second = 0;
    for (size_t i = 1; i < packets.size(); ++i)
        if (IsHeaderPacket(packets[i]))
        {
            EXPECT_EQ(0u, second) << "more than two headers";
            second = i;
        }
    ASSERT_GT(second, 0u);
    EXPECT_EQ(kWireCodecHevc, StreamHeader1::ReadInt(packets[second].data.data(), StreamHeader1::kCodecOffset));
    // Nothing of the first stream after the second header: the H.265 part decodes exactly.
    ExpectDecodesLikeSource(packets, second, kH265);
}

// Releasing the source mid-stream ends its reader: the sink hears nothing afterwards.
TEST_F(RtspSourceTest, ReleaseEndsDelivery)
{
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(server_->url("long"))));
    ASSERT_TRUE(sink.wait_for_count(10, 30000));
    source.release();
    const size_t after_release = sink.count();
    usleep(500 * 1000);
    EXPECT_EQ(after_release, sink.count());
}

// The video track is delivered also when the camera announces its audio first.
TEST_F(RtspSourceTest, DeliversTheVideoTrackWhenAudioComesFirst)
{
    RtspServer server({"--audio-first", "--stream", "av=h264:" + dir_->file("h264.h264")});
    ASSERT_TRUE(server.ready());
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(server.url("av"))));
    // The audio track keeps the session going, so the last video frame stays in FFmpeg's parser.
    ASSERT_TRUE(sink.wait_until([](const std::vector<Packet>& p) { return FrameCount(p) >= 49; }, 30000))
        << "frames received: " << FrameCount(sink.packets());
    source->realstop();
    const std::vector<Packet> packets = sink.packets();
    EXPECT_EQ(kWireCodecH264, StreamHeader1::ReadInt(packets[0].data.data(), StreamHeader1::kCodecOffset));
    ExpectDecodesLikeSource(packets, 0, kH264, 1);
}

// Credentials inside the URL log in, by Basic or Digest as the server asks, and neither they
// nor the password reach the log; a wrong password fails the open.
TEST_F(RtspSourceTest, LogsInWithUrlCredentialsAndNeverLogsThem)
{
    for (const bool digest : {false, true})
    {
        std::vector<std::string> args = {"--user", "viewer:Pw4rtspTest", "--stream", "h264=h264:" + dir_->file("h264.h264")};
        if (digest)
            args.push_back("--digest");
        RtspServer server(args);
        ASSERT_TRUE(server.ready());
        {
            PacketCollector sink;
            XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
            source->set_callback(&sink);
            // Upper-case scheme as some cameras print it.
            std::string url = server.url("h264", "viewer:Pw4rtspTest");
            url.replace(0, 4, "RTSP");
            ASSERT_EQ(0, source->realdata_play(Request(url))) << (digest ? "digest" : "basic");
            ASSERT_TRUE(sink.wait_for_count(5, 30000));
            source->realstop();
        }
        {
            PacketCollector sink;
            XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
            source->set_callback(&sink);
            EXPECT_EQ(-1, source->realdata_play(Request(server.url("h264", "viewer:WrongPw4rtsp"))));
            EXPECT_EQ(0u, sink.count());
            EXPECT_EQ(-1, source->realdata_play(Request(server.url("h264"))));  // no login at all
        }
    }
    const std::string log = LoggedText();
    EXPECT_NE(std::string::npos, log.find("StreamRtsp_Task::open_url(")) << "the open is logged";
    EXPECT_NE(std::string::npos, log.find("401")) << "the refusal is logged";
    EXPECT_EQ(std::string::npos, log.find("Pw4rtsp")) << "a password reached the log";
    EXPECT_EQ(std::string::npos, log.find("viewer:")) << "user:password reached the log";
}

// What GStreamer's server never asks for: a redirect, and a short session time-out that only
// keep-alives outlive. The scripted peer prints every request it gets.
TEST_F(RtspSourceTest, FollowsARedirectKeepsTheSessionAliveAndTearsItDown)
{
    PeerProcess peer(PythonPeerArgs(RTSP_SCRIPT_PEER, {"--file", dir_->file("long.h264"), "--session-timeout", "2",
                                                        "--redirect"}));
    ASSERT_TRUE(peer.ready());
    const std::string live = "rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/live";
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request("rtsp://127.0.0.1:" + std::to_string(peer.port()) + "/old")));
    EXPECT_NE("", peer.wait_line("REQUEST DESCRIBE " + live + " session=-", 5000)) << "the redirect was not followed";
    EXPECT_NE("", peer.wait_line("REQUEST SETUP " + live + "/track1 session=-", 5000));
    EXPECT_NE("", peer.wait_line("REQUEST PLAY " + live + "/ session=4242", 5000));
    // Half the 2 s time-out: a keep-alive within a second or so of the PLAY.
    EXPECT_NE("", peer.wait_line("REQUEST OPTIONS " + live + "/ session=4242", 5000)) << "no keep-alive";
    ASSERT_TRUE(sink.wait_until([](const std::vector<Packet>& p) { return FrameCount(p) >= 25; }, 10000));
    EXPECT_EQ(1, sink.packets()[1].info.frame_type) << "the first picture is a key frame";
    source->realstop();
    EXPECT_NE("", peer.wait_line("REQUEST TEARDOWN " + live + "/ session=4242", 5000));
}

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A server that stops sending ends the stream after the read time-out; stop is prompt after it.
TEST_F(RtspSourceTest, StalledServerEndsTheStream)
{
    RtspServer server({"--stream", "long=h264:" + dir_->file("long.h264")});
    ASSERT_TRUE(server.ready());
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    const size_t closes_before = CountOf(LoggedText(), "StreamRtsp_Task::close(");
    ASSERT_EQ(0, source->realdata_play(Request(server.url("long"))));
    ASSERT_TRUE(sink.wait_for_count(10, 30000));

    server.pause();
    const uint64_t paused_at = NowMs();
    uint64_t ended_at = 0;
    while (NowMs() - paused_at < 30000)
    {
        if (CountOf(LoggedText(), "StreamRtsp_Task::close(") > closes_before)
        {
            ended_at = NowMs();
            break;
        }
        usleep(100 * 1000);
    }
    ASSERT_NE(0u, ended_at) << "the reader did not end on a stalled server";
    // The limit is 7 s without data; allow for buffered data and a loaded machine.
    EXPECT_GE(ended_at - paused_at, 5000u);
    EXPECT_LE(ended_at - paused_at, 7000u + 5000u);

    const size_t delivered = sink.count();
    server.resume();
    const uint64_t stop_at = NowMs();
    EXPECT_EQ(0, source->realstop());
    EXPECT_LT(NowMs() - stop_at, 3000u);
    usleep(500 * 1000);
    EXPECT_EQ(delivered, sink.count()) << "an ended stream must stay ended";
}

// Stop (and release) return promptly while the reader is blocked on a stalled server.
TEST_F(RtspSourceTest, StopIsPromptWhileTheServerStalls)
{
    RtspServer server({"--stream", "long=h264:" + dir_->file("long.h264")});
    ASSERT_TRUE(server.ready());
    PacketCollector sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateRtspSource();
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(server.url("long"))));
    ASSERT_TRUE(sink.wait_for_count(10, 30000));
    server.pause();
    usleep(1500 * 1000);  // the reader is now waiting for data

    uint64_t start = NowMs();
    EXPECT_EQ(0, source->realstop());
    EXPECT_LT(NowMs() - start, 3000u);
    const size_t after_stop = sink.count();

    start = NowMs();
    source.release();
    EXPECT_LT(NowMs() - start, 3000u);
    server.resume();
    usleep(300 * 1000);
    EXPECT_EQ(after_stop, sink.count());
}

}  // namespace
