// The recorded-video Ice client against the project's fake SessionVideoV2 server
// (tests/peers/fake_video_server.py): opening calls with their callback servant, the controls,
// the stops, downloads, and what every failure answers.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <Ice/Ice.h>
#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

#include "TestPeers.h"
#include "av_player/IceVideoPlayer.h"

namespace {

Ice::CommunicatorPtr g_ic;
// Stands in for the Ice web application's adapter "LumenDeck.Server": it listens as that one
// does, and carries the callback servants.
Ice::ObjectAdapterPtr g_adapter;

// What this thread logs through ACE (the client logs on its caller's thread).
class LogCapture : public ACE_Log_Msg_Callback
{
public:
    LogCapture()
    {
        ACE_LOG_MSG->msg_callback(this);
        ACE_LOG_MSG->set_flags(ACE_Log_Msg::MSG_CALLBACK);
    }
    ~LogCapture() override
    {
        ACE_LOG_MSG->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
        ACE_LOG_MSG->msg_callback(nullptr);
    }
    void log(ACE_Log_Record& record) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += record.msg_data();
    }
    std::string text()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }
    size_t count(const std::string& needle)
    {
        const std::string all = text();
        size_t n = 0;
        for (size_t at = all.find(needle); at != std::string::npos; at = all.find(needle, at + 1))
            ++n;
        return n;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

class IceVideoPlayerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The service's own Ice settings (invocation and connect time-outs, dispatch threads).
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        init.properties->load(LUMENDECK_BB_ICE_CONFIG);
        g_ic = Ice::initialize(init);
        g_adapter = g_ic->createObjectAdapterWithEndpoints("IceVideoPlayerTest", "tcp -h 127.0.0.1 -p 0");
        g_adapter->activate();
        dir_ = new TempDir("ice_video_player");
    }
    static void TearDownTestSuite()
    {
        g_adapter = Ice::ObjectAdapterPtr();
        g_ic->destroy();
        g_ic = Ice::CommunicatorPtr();
        delete dir_;
        dir_ = nullptr;
    }

    // A client of the test's communicator whose opening calls hand their packets to `sink`
    // (none: the client's default).
    static std::unique_ptr<IceVideoPlayer> NewPlayer(ICodecSink* sink = nullptr, int timeout_ms = 5000,
                                                     bool with_adapter = true)
    {
        IceVideoPlayer::Adapter adapter;
        if (with_adapter)
            adapter = [] { return g_adapter; };
        std::unique_ptr<IceVideoPlayer> player(new IceVideoPlayer([] { return g_ic; }, timeout_ms, adapter));
        if (sink)
            player->set_sink(sink);
        return player;
    }

    // A header and `frames` frames whose stamps run as a recording's do, one jumping back.
    static std::vector<TestPacket> Recording(int frames)
    {
        std::vector<TestPacket> packets = SyntheticStream(frames, 300);
        for (size_t i = 1; i < packets.size(); ++i)
            packets[i].timestamp = 1714557600000LL + 40LL * static_cast<int64_t>(i);
        if (packets.size() > 6)
            packets[6].timestamp = 1714557600000LL - 5000;
        return packets;
    }

    // The fake server, pushing `packets` (written to a file here) with `options`.
    static std::unique_ptr<PeerProcess> Server(const std::vector<TestPacket>& packets,
                                               std::vector<std::string> options = {})
    {
        static int n = 0;
        const std::string file = dir_->file("stream" + std::to_string(++n) + ".pkts");
        EXPECT_TRUE(WritePacketFile(file, packets));
        options.insert(options.begin(), {"--packets", file, "--interval-ms", "0"});
        std::unique_ptr<PeerProcess> server(new PeerProcess(FakeVideoServerArgs(options)));
        EXPECT_TRUE(server->ready());
        return server;
    }

    static StreamOpenParam Request(int port)
    {
        StreamOpenParam request;
        request.protocol = 20006;
        request.ipaddr = "127.0.0.1";
        request.port = port;
        request.channel = 1;
        request.chann_sn = "cam-7";
        request.user_name = "operator";
        request.user_pwd = "secret-pw";
        return request;
    }

    static RecordQueryParam Range()
    {
        RecordQueryParam range;
        range.start_time = "2024-05-01 10:00:00";
        range.end_time = "2024-05-01 10:30:00";
        return range;
    }

    // The first line of `server` that holds every piece, or "" after `timeout_ms`.
    static std::string WaitLine(PeerProcess& server, std::initializer_list<std::string> pieces, int timeout_ms = 10000)
    {
        std::string found;
        WaitUntil(
            [&] {
                for (const std::string& line : server.lines())
                {
                    bool all = true;
                    for (const std::string& piece : pieces)
                        all = all && line.find(piece) != std::string::npos;
                    if (all)
                    {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeout_ms);
        return found;
    }

    static size_t Calls(PeerProcess& server, const std::string& op)
    {
        return server.count_lines("\"op\": \"" + op + "\"");
    }

    static std::string StreamArg(const std::string& id) { return "\"streamId\": \"" + id + "\""; }

    // The calls on the stored stream, each with what its failure line names (the operation and
    // the stream id, here the empty one: the opening calls and the query name the request).
    struct Case
    {
        const char* logged;
        std::function<int()> call;
    };
    static std::vector<Case> StreamCalls(IceVideoPlayer* player)
    {
        return {
            {"recordPause()", [=] { return player->record_pause(); }},
            {"recordResume()", [=] { return player->record_resume(); }},
            {"record_getlength()", [=] { return player->record_getlength(); }},
            {"record_getpos()", [=] { return player->record_getpos(); }},
            {"record_setpos()", [=] { return player->record_setpos(1000); }},
            {"record_set_abstime()", [=] { return player->record_set_abstime("2024-05-01 10:00:00"); }},
            {"record_get_abstime()",
             [=] {
                 std::string t;
                 return player->record_get_abstime(&t);
             }},
            {"downloadProgress()",
             [=] {
                 int p = 0;
                 return player->download_progress(&p);
             }},
        };
    }

    static TempDir* dir_;
};

TempDir* IceVideoPlayerTest::dir_ = nullptr;

TEST_F(IceVideoPlayerTest, RecordPlayDeliversEveryPacketInOrderWithTheServersStamps)
{
    const std::vector<TestPacket> sent = Recording(40);
    std::unique_ptr<PeerProcess> server = Server(sent);
    LogCapture log;
    CollectingSink sink;
    std::unique_ptr<IceVideoPlayer> player = NewPlayer(&sink);
    StreamOpenParam request = Request(server->port());
    request.chann_sn = "rtsp://admin:hunter2@10.0.0.9/cam-7";

    ASSERT_EQ(player->record_play(request, Range()), 0);
    EXPECT_EQ(player->stream_id(), "stream-1");
    EXPECT_TRUE(player->has_servant());
    EXPECT_EQ(player->callback_id().category, "callback");
    EXPECT_EQ(player->callback_id().name.size(), 36u);  // a UUID
    EXPECT_TRUE(g_adapter->find(player->callback_id()));
    // The server got the request member by member and the identity to call back.
    const std::string call = WaitLine(*server, {"\"op\": \"recordPlay\""});
    EXPECT_NE(call.find("\"name\": \"" + player->callback_id().name + "\""), std::string::npos) << call;
    EXPECT_NE(call.find("\"startTime\": \"2024-05-01 10:00:00\""), std::string::npos) << call;
    EXPECT_NE(call.find("\"channSn\": \"rtsp://admin:hunter2@10.0.0.9/cam-7\""), std::string::npos) << call;

    ASSERT_TRUE(sink.wait_for_count(sent.size(), 10000)) << sink.count();
    EXPECT_FALSE(WaitLine(*server, {"stream_end", "end of packets"}).empty());
    const std::vector<TestPacket> got = sink.packets();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].kind, sent[i].kind);
        EXPECT_EQ(got[i].type, sent[i].type);
        EXPECT_EQ(got[i].rate, sent[i].rate);
        EXPECT_EQ(got[i].timestamp, sent[i].timestamp);  // kept, also where they jump back
        EXPECT_EQ(got[i].data, sent[i].data);
    }

    const std::string text = log.text();
    EXPECT_NE(text.find("IceVideoPlayer record_play sn:rtsp://***@10.0.0.9/cam-7 (2024-05-01 10:00:00-2024-05-01 "
                        "10:30:00)"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_EQ(text.find("secret-pw"), std::string::npos);
}

TEST_F(IceVideoPlayerTest, ControlsReachTheServerOnTheOpenStream)
{
    // Ten frames 20 ms apart, repeated: the server counts a range 200 ms long.
    std::unique_ptr<PeerProcess> server = Server(SyntheticStream(10, 100), {"--loop", "--interval-ms", "20"});
    CollectingSink sink;
    std::unique_ptr<IceVideoPlayer> player = NewPlayer(&sink);
    ASSERT_EQ(player->record_play(Request(server->port()), Range()), 0);
    const std::string id = player->stream_id();
    ASSERT_TRUE(sink.wait_for_count(3, 10000));

    EXPECT_EQ(player->record_pause(), 0);
    EXPECT_FALSE(WaitLine(*server, {"\"event\": \"paused\"", id}).empty());
    EXPECT_EQ(player->record_setpos(100), 0);
    EXPECT_FALSE(WaitLine(*server, {"\"event\": \"seek\"", "\"asked_ms\": 100"}).empty());
    EXPECT_EQ(player->record_getpos(), 100);
    EXPECT_EQ(player->record_getlength(), 200);
    EXPECT_EQ(player->record_set_abstime("2024-05-01 10:12:00"), 0);
    std::string abstime;
    EXPECT_EQ(player->record_get_abstime(&abstime), 0);
    EXPECT_EQ(abstime, "2024-05-01 10:12:00");
    EXPECT_EQ(player->record_slow(), 0);
    EXPECT_EQ(player->record_fast(), 0);
    const size_t before = sink.count();
    EXPECT_EQ(player->record_resume(), 0);
    EXPECT_FALSE(WaitLine(*server, {"\"event\": \"resumed\"", id}).empty());
    EXPECT_TRUE(sink.wait_for_count(before + 3, 10000));

    // Each went to the stream the server opened; slow and fast send nothing.
    for (const char* op : {"recordPause", "recordSetPos", "recordGetPos", "recordGetLength", "recordSetAbstime",
                           "recordGetAbstime", "recordResume"})
        EXPECT_FALSE(WaitLine(*server, {std::string("\"op\": \"") + op + "\"", StreamArg(id)}, 0).empty()) << op;
    EXPECT_EQ(Calls(*server, "recordSlow"), 0u);
    EXPECT_EQ(Calls(*server, "recordFast"), 0u);
}

TEST_F(IceVideoPlayerTest, AStopOrTheDestructorEndsTheStreamAndNoPacketFollows)
{
    for (const bool by_destructor : {false, true})
    {
        SCOPED_TRACE(by_destructor ? "destructor" : "record_stop");
        std::unique_ptr<PeerProcess> server = Server(SyntheticStream(10, 100), {"--loop"});
        LogCapture log;
        CollectingSink sink;
        std::unique_ptr<IceVideoPlayer> player = NewPlayer(&sink);
        ASSERT_EQ(player->record_play(Request(server->port()), Range()), 0);
        const Ice::Identity identity = player->callback_id();
        ASSERT_TRUE(sink.wait_for_count(20, 10000));

        if (by_destructor)
            player.reset();
        else
            EXPECT_EQ(player->record_stop(), 0);
        sink.closed = true;
        EXPECT_FALSE(WaitLine(*server, {"\"op\": \"realStop\"", StreamArg("stream-1")}, 0).empty());
        EXPECT_FALSE(WaitLine(*server, {"stream_end", "stream-1"}).empty());
        EXPECT_EQ(sink.deliveries_after_close.load(), 0);
        EXPECT_FALSE(g_adapter->find(identity));
        EXPECT_NE(log.text().find(by_destructor ? "IceVideoPlayer::realstop(stream-1)"
                                                : "IceVideoPlayer::record_stop(stream-1)"),
                  std::string::npos);
        if (by_destructor)
            continue;
        EXPECT_TRUE(player->stream_id().empty());
        EXPECT_FALSE(player->has_servant());
        // Stopped: a second stop sends nothing.
        EXPECT_EQ(player->record_stop(), -1);
        EXPECT_EQ(Calls(*server, "realStop"), 1u);
        EXPECT_EQ(Calls(*server, "recordStop"), 0u);
    }
}

TEST_F(IceVideoPlayerTest, ADownloadDeliversItsPacketsReportsProgressAndStops)
{
    const std::vector<TestPacket> sent = Recording(30);
    std::unique_ptr<PeerProcess> server = Server(sent);
    LogCapture log;
    CollectingSink sink;
    std::unique_ptr<IceVideoPlayer> player = NewPlayer(&sink);
    ASSERT_EQ(player->start_download(Request(server->port()), Range()), 0);
    const std::string id = player->stream_id();
    EXPECT_FALSE(id.empty());
    EXPECT_NE(log.text().find("Protocol_Ice371 start_download sn:cam-7 (2024-05-01 10:00:00-2024-05-01 10:30:00)"),
              std::string::npos);
    ASSERT_TRUE(sink.wait_for_count(sent.size(), 10000));
    EXPECT_FALSE(WaitLine(*server, {"stream_end", "end of packets"}).empty());
    EXPECT_EQ(sink.packets().back().timestamp, sent.back().timestamp);

    int percent = -1;
    EXPECT_EQ(player->download_progress(&percent), 0);
    EXPECT_EQ(percent, 100);
    EXPECT_FALSE(WaitLine(*server, {"\"op\": \"downloadProgress\"", StreamArg(id), "\"option\": 0"}, 0).empty());

    EXPECT_EQ(player->stop_download(), 0);
    EXPECT_FALSE(WaitLine(*server, {"\"op\": \"downloadStop\"", StreamArg(id)}, 0).empty());
    EXPECT_FALSE(player->has_servant());
    EXPECT_TRUE(player->stream_id().empty());
    EXPECT_EQ(player->stop_download(), -1);
    EXPECT_EQ(Calls(*server, "downloadStop"), 1u);
    EXPECT_NE(log.text().find("IceVideoPlayer::stop_download(" + id + ")"), std::string::npos);
}

TEST_F(IceVideoPlayerTest, WithoutAStreamOnlyTheCallsThatNeedNoneReachTheServer)
{
    std::unique_ptr<PeerProcess> server = Server(SyntheticStream(5, 100));
    std::unique_ptr<IceVideoPlayer> player = NewPlayer();

    // A new client knows no server: nothing is sent.
    std::vector<Case> cases = StreamCalls(player.get());
    cases.push_back({"record_stop", [&] { return player->record_stop(); }});
    cases.push_back({"stop_download", [&] { return player->stop_download(); }});
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), -1) << c.logged;
    EXPECT_EQ(server->count_lines("CALL "), 0u);

    // Once a query has named the server, the stops still send nothing without a stream, and a
    // control goes out on the empty stream id.
    std::vector<RecordFileInfo> found;
    EXPECT_EQ(player->query_record(Request(server->port()), Range(), &found), 0);
    EXPECT_EQ(player->record_stop(), -1);
    EXPECT_EQ(player->stop_download(), -1);
    EXPECT_EQ(player->record_pause(), 0);
    EXPECT_FALSE(WaitLine(*server, {"\"op\": \"recordPause\"", StreamArg("")}).empty());
    EXPECT_EQ(Calls(*server, "realStop") + Calls(*server, "downloadStop"), 0u);
}

TEST_F(IceVideoPlayerTest, AnUnreachableServerFailsEveryCallWithOneLineNamingIt)
{
    const int port = UnusedPort();
    LogCapture log;
    CollectingSink sink;
    std::unique_ptr<IceVideoPlayer> player = NewPlayer(&sink);
    std::vector<RecordFileInfo> found;
    std::vector<Case> cases = {
        {"recordPlay(cam-7)", [&] { return player->record_play(Request(port), Range()); }},
        {"downloadStart(cam-7)", [&] { return player->start_download(Request(port), Range()); }},
        {"query_record(cam-7)", [&] { return player->query_record(Request(port), Range(), &found); }},
    };
    for (const Case& c : StreamCalls(player.get()))
        cases.push_back(c);
    for (const Case& c : cases)
    {
        const size_t before = log.count("fail.reson:");
        EXPECT_EQ(c.call(), -1) << c.logged;
        EXPECT_EQ(log.count("fail.reson:"), before + 1) << c.logged;
        EXPECT_EQ(log.count(std::string("SessionVideoPrx->") + c.logged + " fail.reson:"), 1u) << c.logged;
    }
    // A failed opening call keeps no servant on the adapter.
    EXPECT_FALSE(player->has_servant());
    EXPECT_FALSE(g_adapter->find(player->callback_id()));
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(sink.count(), 0u);
}

TEST_F(IceVideoPlayerTest, ARefusedCallAnswersTheServersResult)
{
    std::unique_ptr<PeerProcess> server = Server(SyntheticStream(5, 100), {"--loop",
                                                                           "--interval-ms",
                                                                           "20",
                                                                           "--fail",
                                                                           "recordPause=-5",
                                                                           "--fail",
                                                                           "recordResume=-6",
                                                                           "--fail",
                                                                           "recordSetPos=-7",
                                                                           "--fail",
                                                                           "recordSetAbstime=-8",
                                                                           "--fail",
                                                                           "recordGetAbstime=-9",
                                                                           "--fail",
                                                                           "recordGetLength=-10",
                                                                           "--fail",
                                                                           "recordGetPos=-11",
                                                                           "--fail",
                                                                           "downloadProgress=-12",
                                                                           "--fail",
                                                                           "realStop=-13",
                                                                           "--fail",
                                                                           "queryRecord=-14",
                                                                           "--fail",
                                                                           "downloadStart=-15"});
    CollectingSink sink;
    std::unique_ptr<IceVideoPlayer> player = NewPlayer(&sink);
    ASSERT_EQ(player->record_play(Request(server->port()), Range()), 0);
    std::string abstime = "untouched";
    int percent = -1;
    std::vector<RecordFileInfo> found;
    struct Refusal
    {
        const char* what;
        int expected;
        std::function<int()> call;
    };
    const std::vector<Refusal> cases = {
        {"record_pause", -5, [&] { return player->record_pause(); }},
        {"record_resume", -6, [&] { return player->record_resume(); }},
        {"record_setpos", -7, [&] { return player->record_setpos(40); }},
        {"record_set_abstime", -8, [&] { return player->record_set_abstime("2024-05-01 10:00:00"); }},
        {"record_get_abstime", -9, [&] { return player->record_get_abstime(&abstime); }},
        // A refused length or position is the failure, not a length of 0.
        {"record_getlength", -10, [&] { return player->record_getlength(); }},
        {"record_getpos", -11, [&] { return player->record_getpos(); }},
        {"download_progress", -12, [&] { return player->download_progress(&percent); }},
        {"query_record", -14, [&] { return player->query_record(Request(server->port()), Range(), &found); }},
        // A refused stop still withdraws the servant: the client is done with the stream.
        {"record_stop", -13, [&] { return player->record_stop(); }},
    };
    for (const Refusal& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(abstime, "");
    EXPECT_EQ(percent, 0);
    EXPECT_FALSE(player->has_servant());

    // A refused opening call keeps no servant and no stream id.
    EXPECT_EQ(player->start_download(Request(server->port()), Range()), -15);
    EXPECT_FALSE(player->has_servant());
    EXPECT_FALSE(g_adapter->find(player->callback_id()));
    EXPECT_TRUE(player->stream_id().empty());
    EXPECT_EQ(player->stop_download(), -1);
}

TEST_F(IceVideoPlayerTest, AServerThatNeverAnswersCostsTheTimeOutAndNoMore)
{
    std::unique_ptr<PeerProcess> server =
        Server(SyntheticStream(5, 100), {"--hang-ops", "recordPause,recordGetPos,queryRecord,downloadStart"});
    LogCapture log;
    CollectingSink sink;
    const int timeout_ms = 300;
    std::unique_ptr<IceVideoPlayer> player = NewPlayer(&sink, timeout_ms);
    ASSERT_EQ(player->record_play(Request(server->port()), Range()), 0);
    std::vector<RecordFileInfo> found;
    const std::vector<Case> cases = {
        {"recordPause(stream-1)", [&] { return player->record_pause(); }},
        {"record_getpos(stream-1)", [&] { return player->record_getpos(); }},
        {"query_record(cam-7)", [&] { return player->query_record(Request(server->port()), Range(), &found); }},
        {"downloadStart(cam-7)", [&] { return player->start_download(Request(server->port()), Range()); }},
    };
    for (const Case& c : cases)
    {
        const uint64_t start = NowMs();
        EXPECT_EQ(c.call(), -1) << c.logged;
        const uint64_t took = NowMs() - start;
        EXPECT_GE(took, static_cast<uint64_t>(timeout_ms) - 50) << c.logged;
        EXPECT_LT(took, static_cast<uint64_t>(timeout_ms) + 4000) << c.logged;
        EXPECT_EQ(log.count(std::string("SessionVideoPrx->") + c.logged + " fail.reson:"), 1u) << c.logged;
    }
    EXPECT_NE(log.text().find("InvocationTimeoutException"), std::string::npos);
    // The download that never answered withdrew its servant (the recorded stream's went with it).
    EXPECT_FALSE(player->has_servant());
    EXPECT_FALSE(g_adapter->find(player->callback_id()));
}

TEST_F(IceVideoPlayerTest, WithoutASinkTheServantRefusesThePacketsAndTheServerStops)
{
    std::unique_ptr<PeerProcess> server = Server(SyntheticStream(10, 100), {"--loop"});
    std::unique_ptr<IceVideoPlayer> player = NewPlayer();
    ASSERT_EQ(player->record_play(Request(server->port()), Range()), 0);
    const std::string end = WaitLine(*server, {"stream_end", "stream-1"});
    // The header was the one packet sent: its -1 ended the stream.
    EXPECT_NE(end.find("\"reason\": \"verdict -1\""), std::string::npos) << end;
    EXPECT_NE(end.find("\"sent\": 1,"), std::string::npos) << end;
}

TEST_F(IceVideoPlayerTest, ASecondOpeningCallReplacesTheFirstStreamsServant)
{
    std::unique_ptr<PeerProcess> server = Server(SyntheticStream(10, 100), {"--loop", "--interval-ms", "5"});
    CollectingSink first, second;
    std::unique_ptr<IceVideoPlayer> player = NewPlayer(&first);
    ASSERT_EQ(player->record_play(Request(server->port()), Range()), 0);
    const Ice::Identity first_id = player->callback_id();
    ASSERT_TRUE(first.wait_for_count(3, 10000));

    player->set_sink(&second);
    ASSERT_EQ(player->record_play(Request(server->port()), Range()), 0);
    first.closed = true;
    EXPECT_EQ(player->stream_id(), "stream-2");
    EXPECT_NE(player->callback_id().name, first_id.name);
    EXPECT_FALSE(g_adapter->find(first_id));
    // The first stream's packets are refused, so its server stops sending them.
    EXPECT_FALSE(WaitLine(*server, {"stream_end", "\"stream\": \"stream-1\""}).empty());
    EXPECT_TRUE(second.wait_for_count(3, 10000));
    EXPECT_EQ(first.deliveries_after_close.load(), 0);
    EXPECT_EQ(player->record_stop(), 0);
}

TEST_F(IceVideoPlayerTest, OpeningCallsNeedACallbackAdapterAndACheckedEndpoint)
{
    std::unique_ptr<PeerProcess> server = Server(SyntheticStream(5, 100));
    LogCapture log;
    std::unique_ptr<IceVideoPlayer> no_adapter = NewPlayer(nullptr, 5000, false);
    EXPECT_EQ(no_adapter->record_play(Request(server->port()), Range()), -1);
    EXPECT_EQ(no_adapter->start_download(Request(server->port()), Range()), -1);
    EXPECT_EQ(log.count("no callback adapter"), 2u);

    std::unique_ptr<IceVideoPlayer> player = NewPlayer();
    for (const std::string host : {"127.0.0.1 -p 2", "127.0.0.1:tcp", "-h", ""})
    {
        StreamOpenParam request = Request(server->port());
        request.ipaddr = host;
        EXPECT_EQ(player->record_play(request, Range()), -1) << host;
        EXPECT_FALSE(player->has_servant()) << host;
    }
    StreamOpenParam bad_port = Request(70000);
    EXPECT_EQ(player->start_download(bad_port, Range()), -1);
    EXPECT_EQ(log.count("refused endpoint"), 5u);
    EXPECT_EQ(server->count_lines("CALL "), 0u);
}

TEST_F(IceVideoPlayerTest, TwoQueriesIntoOneListKeepBothAnswers)
{
    const std::string records = dir_->file("records.json");
    ASSERT_TRUE(WriteText(records,
                          "[{\"startTime\": \"2024-05-01 10:00:00\", \"endTime\": \"2024-05-01 10:10:00\","
                          " \"fileName\": \"a.dav\", \"fileSize\": 1000},"
                          " {\"startTime\": \"2024-05-01 10:20:00\", \"endTime\": \"2024-05-01 10:25:00\","
                          " \"fileName\": \"b.dav\", \"fileSize\": 2000}]"));
    std::unique_ptr<PeerProcess> server = Server(SyntheticStream(1, 10), {"--records", records});
    std::unique_ptr<IceVideoPlayer> player = NewPlayer();
    std::vector<RecordFileInfo> found;
    EXPECT_EQ(player->query_record(Request(server->port()), Range(), &found), 0);
    EXPECT_EQ(player->query_record(Request(server->port()), Range(), &found), 0);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].file_name, "a.dav");
    EXPECT_EQ(found[1].file_name, "b.dav");
    EXPECT_EQ(found[2].file_name, "a.dav");
    EXPECT_EQ(found[3].end_time, "2024-05-01 10:25:00");
    EXPECT_EQ(found[3].file_size, 2000);
}

}  // namespace
