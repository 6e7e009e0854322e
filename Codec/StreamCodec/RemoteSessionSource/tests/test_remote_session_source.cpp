// RemoteSessionSource against Python peers: the fake video service of tests/peers as an outside
// service (cascade type 20006), and tests/peers/remote_fake_child.py installed as the child
// program of a private install tree (cascade type 20007).
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <json/json.h>
#include <memory>
#include <set>
#include <sstream>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XComPtr.h"
#include "TestPeers.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/PluginLoaderEx.h"
#include "Utils/TextUtils.h"

namespace {

const int kFrames = 40;
const int kFrameSize = 3000;

// A private install tree: the plug-in manager, slice.so and RemoteSessionSource copied from the
// staged tree, and a script in place of SourceProcessHost that reports the state it was started
// in and runs the fake child.
class FakeRoot
{
public:
    FakeRoot() : dir_("remote_root")
    {
        const std::string stage = LUMENDECK_STAGE;
        const std::string adapter = "/private/Codec/StreamCodec/StreamAdapter/RemoteSessionSource";
        ok_ = CopyFile(stage + "/private/DadiveR3/core/VezaviDudaradA3.so",
                       root() + "/private/DadiveR3/core/VezaviDudaradA3.so") &&
              CopyFile(stage + "/private/Codec/Slice/slice.so", root() + "/private/Codec/Slice/slice.so") &&
              CopyFile(stage + adapter + "/RemoteSessionSource.so", root() + adapter + "/RemoteSessionSource.so");
        // The staged settings with a short invocation timeout, so a server that never answers
        // costs the tests 3 s.
        std::string config = ReadFileBytes(stage + adapter + "/config/video.config.client");
        ok_ = ok_ && !config.empty() &&
              WriteText(root() + adapter + "/config/video.config.client",
                        config + "\nIce.Default.InvocationTimeout=3000\n");
        report_ = dir_.file("children.txt");
        const std::string script =
            "#!/bin/sh\n"
            "r=\"$REMOTE_FAKE_CHILD_REPORT\"\n"
            "if [ -n \"$r\" ]; then\n"
            "  grep -E '^Sig(Blk|Ign):' /proc/self/status | sed \"s/^/SIG $$ /\" >> \"$r\"\n"
            "  ls -l /proc/self/fd | sed \"s/^/FD $$ /\" >> \"$r\"\n"
            "fi\n"
            "exec /usr/bin/python3 '" LUMENDECK_PEERS_DIR "/remote_fake_child.py' \"$@\"\n";
        ok_ = ok_ && WriteText(dir_.file("child.sh"), script) &&
              CopyFile(dir_.file("child.sh"), root() + "/private/Codec/Test/SourceProcessHost", true);
        setenv("REMOTE_FAKE_CHILD_REPORT", report_.c_str(), 1);
    }
    bool ok() const { return ok_; }
    std::string root() const { return dir_.path() + "/root"; }
    const std::string& report() const { return report_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    TempDir dir_{"remote_session"};
    std::string report_;
    bool ok_ = false;
};

FakeRoot* g_root = nullptr;
std::string g_log_path;

struct ChildReport
{
    pid_t pid = -1;
    std::vector<std::string> argv;
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    std::vector<std::string> fds;  // "<fd> -> <target>"
};

std::vector<ChildReport> ReadChildReports()
{
    std::vector<ChildReport> out;
    std::istringstream lines(ReadFileBytes(g_root->report()));
    std::string line;
    std::vector<std::string> pending;
    std::vector<std::pair<pid_t, std::string>> sig, fd;
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string tag;
        pid_t pid = 0;
        words >> tag >> pid;
        std::string rest;
        std::getline(words, rest);
        if (!rest.empty() && rest[0] == ' ')
            rest.erase(0, 1);
        if (tag == "CHILD")
        {
            ChildReport r;
            r.pid = pid;
            std::istringstream args(rest);
            for (std::string a; args >> a;)
                r.argv.push_back(a);
            out.push_back(r);
        }
        else if (tag == "SIG")
            sig.emplace_back(pid, rest);
        else if (tag == "FD")
            fd.emplace_back(pid, rest);
    }
    for (ChildReport& r : out)
    {
        for (auto& s : sig)
        {
            if (s.first != r.pid)
                continue;
            if (s.second.rfind("SigBlk:", 0) == 0)
                r.blocked = std::strtoull(s.second.c_str() + 7, nullptr, 16);
            if (s.second.rfind("SigIgn:", 0) == 0)
                r.ignored = std::strtoull(s.second.c_str() + 7, nullptr, 16);
        }
        for (auto& f : fd)
        {
            size_t arrow = f.second.find(" -> ");
            if (f.first != r.pid || arrow == std::string::npos)
                continue;
            size_t blank = f.second.rfind(' ', arrow - 1);
            r.fds.push_back(f.second.substr(blank + 1));
        }
    }
    return out;
}

std::string LoggedText()
{
    ZQACE_Logging_Strategy::instance()->flush(5000);
    return ReadFileBytes(g_log_path);
}

XComPtr<Ix_StreamProtocolAdapter> CreateSource()
{
    static PluginLoaderEx loader(ToWide(g_root->root() + "/private/DadiveR3/core"), nullptr);
    static const int loaded = loader.LoadPluginFiles(L"/private/Codec/StreamCodec/StreamAdapter/RemoteSessionSource",
                                                     L"RemoteSessionSource", 0, 1);
    XComPtr<Ix_StreamProtocolAdapter> source;
    if (loaded > 0)
        source.create(ClassId(clsid::kStreamProtocolAdapterIceSession));
    return source;
}

// The JSON arguments of the first call `op` the fake server logged.
Json::Value CallArgs(PeerProcess& server, const std::string& op, int timeout_ms = 5000)
{
    std::string line = server.wait_line("\"op\": \"" + op + "\"", timeout_ms);
    Json::Value root;
    if (line.rfind("CALL ", 0) == 0)
    {
        std::istringstream in(line.substr(5));
        Json::CharReaderBuilder builder;
        std::string errors;
        Json::parseFromStream(builder, in, &root, &errors);
    }
    return root["args"];
}

// How often the fake server was called with `op`.
size_t CallCount(PeerProcess& server, const std::string& op)
{
    size_t n = 0;
    for (const std::string& line : server.lines())
        n += line.rfind("CALL ", 0) == 0 && line.find("\"op\": \"" + op + "\"") != std::string::npos ? 1 : 0;
    return n;
}

// CallCount once it reaches `expected` or `timeout_ms` has passed: the server's log line of a
// call that has already answered may still be on its way through the pipe.
size_t CallCountReaching(PeerProcess& server, const std::string& op, size_t expected, int timeout_ms = 5000)
{
    WaitUntil([&] { return CallCount(server, op) >= expected; }, timeout_ms);
    return CallCount(server, op);
}

StreamOpenParam Request(const std::string& cascade)
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_RTSP;
    r.ipaddr = "10.1.2.3";
    r.port = 554;
    r.channel = 2;
    r.stream = 1;
    r.chann_sn = "sn-0042";
    r.user_name = "operator";
    r.user_pwd = "secret-pw";
    r.url = "rtsp://10.1.2.3/live";
    r.cascade = cascade;
    return r;
}

std::string Cascade(int port, int type)
{
    return "cascade://127.0.0.1:" + std::to_string(port) + ":" + std::to_string(type) + ":0";
}

class RemoteSessionSourceTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        g_root = new FakeRoot();
        g_log_path = g_root->file("test.log");
        ZQACE_Logging_Strategy::instance()->open_log(g_log_path.c_str(), "RemoteSessionSourceTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        stream_ = new std::vector<TestPacket>(SyntheticStream(kFrames, kFrameSize));
        WritePacketFile(g_root->file("stream.pkts"), *stream_);
        WriteText(g_root->file("records.json"),
                  "[{\"startTime\": \"2024-05-01 10:00:00\", \"endTime\": \"2024-05-01 10:30:00\", "
                  "\"fileName\": \"ch02_0001.mp4\", \"fileType\": 1, \"fileSize\": 1048576},"
                  " {\"startTime\": \"2024-05-01 11:00:00\", \"endTime\": \"2024-05-01 11:10:00\", "
                  "\"fileName\": \"ch02_0002.mp4\", \"fileType\": 2, \"fileSize\": 4096}]");
    }

    static void TearDownTestSuite()
    {
        ZQACE_Logging_Strategy::instance()->flush(5000);
        delete stream_;
        stream_ = nullptr;
        delete g_root;
        g_root = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(g_root->ok());
        unsetenv("REMOTE_FAKE_CHILD_MODE");
        unsetenv("REMOTE_FAKE_CHILD_ARGS");
    }

    void TearDown() override
    {
        // Fake children serve until told: end them, then see that every one was collected.
        for (const ChildReport& r : ReadChildReports())
            if (ProcessExists(r.pid))
                kill(r.pid, SIGTERM);
        EXPECT_TRUE(WaitUntil([] { return ChildrenOfThisProcess().empty(); }, 10000)) << "children left behind";
        std::remove(g_root->report().c_str());
    }

    std::vector<std::string> ServerOptions(const std::vector<std::string>& more = {})
    {
        std::vector<std::string> o = {"--packets", g_root->file("stream.pkts"), "--interval-ms", "5"};
        o.insert(o.end(), more.begin(), more.end());
        return o;
    }

    static std::vector<TestPacket>* stream_;
};

std::vector<TestPacket>* RemoteSessionSourceTest::stream_ = nullptr;

TEST_F(RemoteSessionSourceTest, OutsideServicePlaysDirectlyAndStops)
{
    PeerProcess server(FakeVideoServerArgs(ServerOptions()));
    ASSERT_TRUE(server.ready());
    CollectingSink sink;  // outlives the source, which may deliver until it is released
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    ASSERT_TRUE(source);
    source->set_callback(&sink);
    source->set_parameter("key", "value");
    ASSERT_EQ(0, source->realdata_play(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION))));
    ASSERT_TRUE(sink.wait_for_count(stream_->size(), 10000));

    // The request crossed member by member; the callback identity is {UUID, "callback"}.
    Json::Value args = CallArgs(server, "realPlay");
    EXPECT_EQ(PROTOCOL_RTSP, args["info"]["protocol"].asInt());
    EXPECT_EQ("rtsp://10.1.2.3/live", args["info"]["url"].asString());
    EXPECT_EQ("sn-0042", args["info"]["channSn"].asString());
    EXPECT_EQ(2, args["info"]["channel"].asInt());
    EXPECT_EQ(Cascade(server.port(), PROTOCOL_ICE_SESSION), args["info"]["cascadeUrl"].asString());
    EXPECT_EQ("callback", args["callbackId"]["category"].asString());
    EXPECT_EQ(36u, args["callbackId"]["name"].asString().size());

    std::vector<TestPacket> got = sink.packets();
    for (size_t i = 0; i < stream_->size(); ++i)
    {
        EXPECT_EQ(1, got[i].kind);
        EXPECT_EQ((*stream_)[i].type, got[i].type) << i;
        EXPECT_EQ((*stream_)[i].data, got[i].data) << i;
        if (i > 0)
        {
            EXPECT_GT(got[i].timestamp, got[i - 1].timestamp) << "live packets are restamped, increasing";
        }
    }
    EXPECT_EQ(0, source->realstop());
    EXPECT_FALSE(CallArgs(server, "realStop").isNull());
    EXPECT_TRUE(ChildrenOfThisProcess().size() <= 1);  // only the fake server: no child started
    EXPECT_EQ(std::string::npos, LoggedText().find("secret-pw"));
}

TEST_F(RemoteSessionSourceTest, IpaddrAndPortServeWhenTheCascadeDoesNotParse)
{
    PeerProcess server(FakeVideoServerArgs(ServerOptions()));
    ASSERT_TRUE(server.ready());
    for (const char* cascade : {"", "cascade://127.0.0.1:1", "not a cascade"})
    {
        CollectingSink sink;
        XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
        source->set_callback(&sink);
        StreamOpenParam r = Request(cascade);
        r.ipaddr = "127.0.0.1";
        r.port = server.port();
        EXPECT_EQ(0, source->realdata_play(r)) << cascade;
        EXPECT_TRUE(sink.wait_for_count(2, 10000)) << cascade;
        EXPECT_EQ(0, source->realstop());
    }
    EXPECT_EQ(3u, CallCountReaching(server, "realPlay", 3));
}

TEST_F(RemoteSessionSourceTest, EndpointsFromThePageCannotInjectProxyOptions)
{
    PeerProcess server(FakeVideoServerArgs(ServerOptions()));
    ASSERT_TRUE(server.ready());
    const std::string p = std::to_string(server.port());
    struct Case
    {
        std::string cascade, ipaddr;
        int port;
    } cases[] = {
        {"", "127.0.0.1 -p " + p, 1},                     // a second -p behind the host
        {"", "127.0.0.1:tcp -h 127.0.0.1 -p " + p, 1},    // a second endpoint
        {"", "127.0.0.1 -t 1", server.port()},            // an endpoint option
        {"", "127.0.0.1", 70000},
        {"", "127.0.0.1", 0},
        {"", "", server.port()},
        {"cascade://127.0.0.1 -p " + p + ":1:20006:0", "127.0.0.1", server.port()},
        {"cascade://127.0.0.1:tcp -h 127.0.0.1 -p " + p + ":20006:0", "127.0.0.1", server.port()},
    };
    for (const Case& c : cases)
    {
        CollectingSink sink;
        XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
        source->set_callback(&sink);
        StreamOpenParam r = Request(c.cascade);
        r.ipaddr = c.ipaddr;
        r.port = c.port;
        EXPECT_EQ(-1, source->realdata_play(r)) << c.cascade << " / " << c.ipaddr << ":" << c.port;
    }
    EXPECT_EQ(0u, CallCount(server, "realPlay"));
    EXPECT_NE(std::string::npos, LoggedText().find("refused endpoint"));
}

TEST_F(RemoteSessionSourceTest, RecordedStreamKeepsServerTimestampsAndForwardsControls)
{
    PeerProcess server(FakeVideoServerArgs(ServerOptions({"--loop"})));
    ASSERT_TRUE(server.ready());
    CollectingSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    source->set_callback(&sink);
    RecordQueryParam range;
    range.start_time = "2024-05-01 10:00:00";
    range.end_time = "2024-05-01 10:30:00";
    range.rec_type = 1;
    ASSERT_EQ(0, source->record_play(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION)), range));
    ASSERT_TRUE(sink.wait_for_count(12, 10000));
    Json::Value args = CallArgs(server, "recordPlay");
    EXPECT_EQ("2024-05-01 10:00:00", args["condition"]["startTime"].asString());
    EXPECT_EQ(1, args["condition"]["recType"].asInt());
    std::vector<TestPacket> got = sink.packets();
    for (size_t i = 1; i < 12; ++i)
        EXPECT_EQ((*stream_)[i].timestamp, got[i].timestamp) << i;

    EXPECT_EQ(0, source->record_pause());
    EXPECT_FALSE(CallArgs(server, "recordPause").isNull());
    EXPECT_EQ(0, source->record_resume());
    EXPECT_EQ(0, source->record_setpos(200));
    EXPECT_EQ(200, CallArgs(server, "recordSetPos")["pos"].asInt());
    EXPECT_GE(source->record_getlength(), 0);
    EXPECT_GE(source->record_getpos(), 0);
    EXPECT_EQ(0, source->record_set_abstime("2024-05-01 10:05:00"));
    std::string abstime;
    EXPECT_EQ(0, source->record_get_abstime(&abstime));
    EXPECT_EQ("2024-05-01 10:05:00", abstime);
    EXPECT_EQ(0, source->record_slow());
    EXPECT_EQ(0, source->record_fast());
    EXPECT_EQ(0, source->make_key_frame());
    EXPECT_EQ(0u, CallCount(server, "recordSlow") + CallCount(server, "recordFast") +
                      CallCount(server, "makeKeyFrame"));

    EXPECT_EQ(0, source->record_stop());
    EXPECT_FALSE(CallArgs(server, "recordStop").isNull());
    const size_t after_stop = sink.count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(after_stop, sink.count());
}

TEST_F(RemoteSessionSourceTest, RecordQueriesAppendToTheCallersList)
{
    PeerProcess server(FakeVideoServerArgs({"--records", g_root->file("records.json")}));
    ASSERT_TRUE(server.ready());
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    std::vector<RecordFileInfo> found;
    RecordQueryParam range;
    ASSERT_EQ(0, source->query_record(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION)), range, &found));
    ASSERT_EQ(0, source->query_record(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION)), range, &found));
    ASSERT_EQ(4u, found.size());
    EXPECT_EQ("ch02_0001.mp4", found[0].file_name);
    EXPECT_EQ("2024-05-01 10:30:00", found[0].end_time);
    EXPECT_EQ(1048576, found[0].file_size);
    EXPECT_EQ(2, found[1].file_type);
    EXPECT_EQ(found[0], found[2]);
}

TEST_F(RemoteSessionSourceTest, LastErrorComesFromTheServer)
{
    PeerProcess server(FakeVideoServerArgs({"--fail", "getLastError=-7"}));
    ASSERT_TRUE(server.ready());
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    std::vector<RecordFileInfo> found;
    ASSERT_EQ(0, source->query_record(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION)), RecordQueryParam(),
                                      &found));
    int code = 0;
    std::string text;
    EXPECT_EQ(-7, source->get_last_error(&code, &text));
    EXPECT_EQ(-7, code);
    EXPECT_EQ("injected", text);
}

TEST_F(RemoteSessionSourceTest, OperationsWithoutAStream)
{
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(-1, source->realstop());
    EXPECT_EQ(-1, source->record_stop());
    EXPECT_EQ(-1, source->stop_download());
    EXPECT_EQ(-1, source->ptz_control(1, 0, 0, 4, {}));
    EXPECT_EQ(-1, source->record_pause());  // reaches an empty host
    EXPECT_EQ(-1, source->record_getpos());
    EXPECT_EQ(0, source->make_key_frame());
    EXPECT_EQ(0, source->set_parameter("a", "b"));
    int percent = -1;
    EXPECT_EQ(-1, source->download_progress(&percent, 0));
}

TEST_F(RemoteSessionSourceTest, UnreachableAndSilentServersFailInBoundedTime)
{
    CollectingSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    source->set_callback(&sink);
    uint64_t start = NowMs();
    EXPECT_EQ(-1, source->realdata_play(Request(Cascade(UnusedPort(), PROTOCOL_ICE_SESSION))));
    EXPECT_LT(NowMs() - start, 3000u);

    PeerProcess hanging(FakeVideoServerArgs({"--hang-ops", "realPlay"}));
    ASSERT_TRUE(hanging.ready());
    start = NowMs();
    EXPECT_EQ(-1, source->realdata_play(Request(Cascade(hanging.port(), PROTOCOL_ICE_SESSION))));
    const uint64_t took = NowMs() - start;
    EXPECT_GE(took, 2500u);
    EXPECT_LT(took, 8000u) << "the invocation timeout bounds the call";
    EXPECT_NE(std::string::npos, LoggedText().find("SessionVideoPrx->realPlay(sn-0042) fail.reson:"));
}

TEST_F(RemoteSessionSourceTest, NoDeliveryIsInsideTheSinkAfterStopReturns)
{
    PeerProcess server(FakeVideoServerArgs(ServerOptions({"--loop", "--interval-ms", "0"})));
    ASSERT_TRUE(server.ready());
    CollectingSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    sink.delay_ms = 50;
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION))));
    ASSERT_TRUE(sink.wait_for_count(3, 10000));
    ASSERT_TRUE(WaitUntil([&] { return sink.inside.load(); }, 2000));
    source->realstop();
    EXPECT_FALSE(sink.inside.load());
    sink.closed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(0, sink.deliveries_after_close.load());
}

TEST_F(RemoteSessionSourceTest, ReleaseStopsTheStreamAndTheDeliveries)
{
    PeerProcess server(FakeVideoServerArgs(ServerOptions({"--loop", "--interval-ms", "0"})));
    ASSERT_TRUE(server.ready());
    CollectingSink sink;
    sink.delay_ms = 20;
    {
        XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
        source->set_callback(&sink);
        ASSERT_EQ(0, source->realdata_play(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION))));
        ASSERT_TRUE(sink.wait_for_count(3, 10000));
    }
    EXPECT_FALSE(sink.inside.load());
    sink.closed = true;
    EXPECT_FALSE(CallArgs(server, "realStop").isNull());
    EXPECT_FALSE(server.wait_line("stream_end", 5000).empty());
    EXPECT_EQ(0, sink.deliveries_after_close.load());
}

TEST_F(RemoteSessionSourceTest, ASlowSinkDoesNotStallOtherStreams)
{
    PeerProcess slow_server(FakeVideoServerArgs(ServerOptions({"--loop"})));
    PeerProcess fast_server(FakeVideoServerArgs(ServerOptions({"--loop"})));
    ASSERT_TRUE(slow_server.ready() && fast_server.ready());
    CollectingSink slow_sink, fast_sink;
    XComPtr<Ix_StreamProtocolAdapter> slow = CreateSource(), fast = CreateSource();
    slow_sink.delay_ms = 3000;
    slow->set_callback(&slow_sink);
    fast->set_callback(&fast_sink);
    ASSERT_EQ(0, slow->realdata_play(Request(Cascade(slow_server.port(), PROTOCOL_ICE_SESSION))));
    ASSERT_TRUE(WaitUntil([&] { return slow_sink.inside.load(); }, 5000));
    ASSERT_EQ(0, fast->realdata_play(Request(Cascade(fast_server.port(), PROTOCOL_ICE_SESSION))));
    // While one delivery sits in the slow sink, the other stream and control calls go on.
    EXPECT_TRUE(fast_sink.wait_for_count(30, 2500));
    EXPECT_TRUE(slow_sink.inside.load());
    EXPECT_EQ(0, fast->realstop());
    slow_sink.delay_ms = 0;
    EXPECT_EQ(0, slow->realstop());
}

TEST_F(RemoteSessionSourceTest, RefusedPacketEndsTheServersStream)
{
    PeerProcess server(FakeVideoServerArgs(ServerOptions({"--loop"})));
    ASSERT_TRUE(server.ready());
    CollectingSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    sink.verdict = -1;
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request(Cascade(server.port(), PROTOCOL_ICE_SESSION))));
    std::string end = server.wait_line("stream_end", 10000);
    EXPECT_NE(std::string::npos, end.find("verdict -1")) << end;
    EXPECT_EQ(1u, sink.count());
}

TEST_F(RemoteSessionSourceTest, LocalCascadeStartsAChildOnAFreeEvenPort)
{
    InheritableListener listener;  // the parent's own server socket: must not reach the child
    setenv("REMOTE_FAKE_CHILD_ARGS", ("--packets " + g_root->file("stream.pkts") + " --interval-ms 5").c_str(), 1);
    CollectingSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    source->set_callback(&sink);
    ASSERT_EQ(0, source->realdata_play(Request("cascade://127.0.0.1:0:20007:0")));
    ASSERT_TRUE(sink.wait_for_count(stream_->size(), 15000));
    EXPECT_EQ(stream_->back().data, sink.packets().back().data);

    // Under load a child may lose its port to an outgoing connection before it binds it and is
    // started again on the next one: the last child is the one that serves.
    std::vector<ChildReport> children = ReadChildReports();
    ASSERT_GE(children.size(), 1u);
    const ChildReport& child = children.back();
    ASSERT_EQ(1u, child.argv.size()) << "the command line is the program and the port";
    const int port = std::atoi(child.argv[0].c_str());
    EXPECT_EQ(0, port % 2);
    EXPECT_GE(port, 30004);
    EXPECT_LE(port, 48002);
    EXPECT_EQ(0ull, child.blocked);
    EXPECT_EQ(0ull, child.ignored & ~((1ull << 31) | (1ull << 32)));  // 32 and 33 are the C library's
    ASSERT_FALSE(child.fds.empty());
    for (const std::string& fd : child.fds)
    {
        const int n = std::atoi(fd.c_str());
        if (n > 2)
        {
            EXPECT_NE(std::string::npos, fd.find("-> /proc/")) << "inherited: " << fd;
        }
        EXPECT_EQ(std::string::npos, fd.find(listener.link())) << fd;
    }
    EXPECT_NE(std::string::npos,
              LoggedText().find("exec=>" + g_root->root() + "/private/Codec/Test/SourceProcessHost " +
                                std::to_string(port)));
    EXPECT_EQ(0, source->realstop());
}

TEST_F(RemoteSessionSourceTest, EveryOpeningCallStartsItsOwnChild)
{
    setenv("REMOTE_FAKE_CHILD_ARGS", ("--packets " + g_root->file("stream.pkts") + " --loop").c_str(), 1);
    CollectingSink first, second;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    source->set_callback(&first);
    ASSERT_EQ(0, source->realdata_play(Request("cascade://127.0.0.1:0:20007:0")));
    ASSERT_TRUE(first.wait_for_count(2, 15000));
    source->set_callback(&second);
    ASSERT_EQ(0, source->realdata_play(Request("cascade://127.0.0.1:0:20007:0")));
    ASSERT_TRUE(second.wait_for_count(2, 15000));
    // The first stream's servant was withdrawn: its sink gets nothing more.
    first.closed = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(0, first.deliveries_after_close.load());
    std::vector<ChildReport> children = ReadChildReports();
    ASSERT_GE(children.size(), 2u);
    std::set<std::vector<std::string>> ports;
    for (const ChildReport& c : children)
        ports.insert(c.argv);
    EXPECT_EQ(children.size(), ports.size()) << "every start has its own port";
}

TEST_F(RemoteSessionSourceTest, ChildThatNeverAnswersIsEndedAndCollected)
{
    setenv("REMOTE_FAKE_CHILD_MODE", "never_ready", 1);
    CollectingSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    source->set_callback(&sink);
    const uint64_t start = NowMs();
    EXPECT_EQ(-1, source->realdata_play(Request("cascade://127.0.0.1:0:20007:0")));
    const uint64_t took = NowMs() - start;
    EXPECT_GE(took, 7000u);
    EXPECT_LT(took, 10000u);
    std::vector<ChildReport> children = ReadChildReports();
    ASSERT_EQ(1u, children.size()) << "a child that runs but never answers is not started again";
    EXPECT_FALSE(ProcessExists(children[0].pid)) << "killed and collected at once";
}

TEST_F(RemoteSessionSourceTest, ChildThatEndsAtOnceFailsWithoutWaiting)
{
    setenv("REMOTE_FAKE_CHILD_MODE", "exit", 1);
    CollectingSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source = CreateSource();
    source->set_callback(&sink);
    const uint64_t start = NowMs();
    EXPECT_EQ(-1, source->realdata_play(Request("cascade://127.0.0.1:0:20007:0")));
    EXPECT_LT(NowMs() - start, 5000u);
    // Taken for a port lost to another process: started again on new ports, five times in all.
    std::vector<ChildReport> children = ReadChildReports();
    ASSERT_EQ(5u, children.size());
    EXPECT_NE(children[0].argv, children[1].argv);
    for (const ChildReport& c : children)
        EXPECT_TRUE(WaitUntil([&] { return !ProcessExists(c.pid); }, 2000));
}

// With the spare setting on, the child started after a ready one serves the next opening call,
// and one more is started in its place: never more than one waits.
TEST_F(RemoteSessionSourceTest, ASpareChildServesTheNextOpeningCall)
{
    struct SpareSetting
    {
        std::string path;
        ~SpareSetting() { std::remove(path.c_str()); }
    } setting{g_root->root() + "/private/Codec/StreamCodec/StreamAdapter/RemoteSessionSource/config/configure.ini"};
    ASSERT_TRUE(WriteText(setting.path, "[STREAM_PROCESS]\nspare_child=1\n"));
    setenv("REMOTE_FAKE_CHILD_ARGS", ("--packets " + g_root->file("stream.pkts") + " --loop").c_str(), 1);

    XComPtr<Ix_StreamProtocolAdapter> first = CreateSource(), second = CreateSource();
    CollectingSink first_sink, second_sink;
    first->set_callback(&first_sink);
    second->set_callback(&second_sink);
    ASSERT_EQ(0, first->realdata_play(Request("cascade://127.0.0.1:0:20007:0")));
    ASSERT_TRUE(first_sink.wait_for_count(2, 15000));
    ASSERT_TRUE(WaitUntil([] { return ReadChildReports().size() >= 2; }, 5000)) << "no spare was started";
    const ChildReport spare = ReadChildReports()[1];

    ASSERT_EQ(0, second->realdata_play(Request("cascade://127.0.0.1:0:20007:0")));
    ASSERT_TRUE(second_sink.wait_for_count(2, 15000));
    EXPECT_NE(std::string::npos, LoggedText().find("stream process " + std::to_string(spare.pid) + " (port " +
                                                   spare.argv[0] + ") taken from spare"));
    ASSERT_TRUE(WaitUntil([] { return ReadChildReports().size() >= 3; }, 5000)) << "the spare was not replaced";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(3u, ReadChildReports().size()) << "one child each, and one spare";
    EXPECT_EQ(0, first->realstop());
    EXPECT_EQ(0, second->realstop());
}

}  // namespace
