// DahuaSource through MediaPipeline's player, directly (stream strategy 0) and through the
// child stream process (strategy 1), against devices that our dhnetsdk stand-in simulates from
// a configuration this test writes; clips made with ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>

#include "Codec/Ix_StreamDecodeAdpter.h"
#include "DeviceTestSupport.h"
#include "TestSupport.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/StreamRecords.h"

using namespace devtest;

namespace {

// DahuaTest::TearDown searches the logs for this exact text, so it has to be a string that nothing
// else would write there.
const char kPassword[] = "Dh-pa55word-4417";

// Each port is one simulated device whose behaviour is set in DahuaEnvironment::SetUp. kNobody is
// left out of that configuration, so a login there is expected to time out with error 102.
enum Port
{
    kPlain = 37777,
    kBusy = 37778,
    kNoSearch = 37779,
    kVanishing = 37780,
    kEndlessSearch = 37781,
    kNobody = 37799,
};

// DahuaEnvironment::SetUp creates these two and its TearDown deletes them, so they may be used
// only between the two. g_ready turns true last, once the whole set-up has worked.
TempDir* g_dir = nullptr;
CallLog* g_calls = nullptr;
bool g_ready = false;

std::string Media(const std::string& name)
{
    return std::string(DEVICE_TEST_MEDIA) + "/" + name;
}

// Two channels, H.264 on 1 and H.265 on 2. Only channel 1 has recordings: three on 4 March and one
// on 5 March, so a search of the first day has to return three of the four.
SimDevice Device(int port)
{
    SimDevice d;
    d.vendor = "dahua";
    d.port = port;
    d.password = kPassword;
    SimChannel one;
    one.number = 1;
    one.main = Media("live.h264");
    one.recordings = {
        {"2021-03-04 08:00:00", "2021-03-04 09:00:00", Media("rec.h264"), "dh_0304_08", 1},
        {"2021-03-04 12:00:00", "2021-03-04 12:30:00", Media("rec.h264"), "dh_0304_12", 2},
        {"2021-03-04 20:00:00", "2021-03-04 20:10:00", Media("rec.h264"), "dh_0304_20", 1},
        {"2021-03-05 08:00:00", "2021-03-05 09:00:00", Media("rec.h264"), "dh_0305_08", 1},
    };
    SimChannel two;
    two.number = 2;
    two.main = Media("live.h265");
    d.channels = {one, two};
    return d;
}

// The channel counts from 1 here and from 0 in the SDK, so the default 1 appears as channel=0 in
// the call log. chann_sn differs per port and channel, for example dh-37777-1.
StreamOpenParam Request(int port, int channel = 1)
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_DAHUA;
    r.ipaddr = "127.0.0.1";
    r.port = port;
    r.channel = channel;
    r.user_name = "admin";
    r.user_pwd = kPassword;
    r.chann_sn = "dh-" + std::to_string(port) + "-" + std::to_string(channel);
    return r;
}

RecordQueryParam Range(const std::string& start, const std::string& end)
{
    RecordQueryParam q;
    q.start_time = start;
    q.end_time = end;
    return q;
}

// Take g_calls->size() first, act, then pass that number here to see only the calls made since.
// They stay in order, which lets a test check that one call follows another.
std::string Since(size_t before)
{
    std::string text;
    for (const std::string& c : g_calls->since(before))
        text += c + "\n";
    return text;
}

// Prepares what the tests share, once before the first of them: the log, the call log, the
// simulated devices and the loaded pipeline.
class DahuaEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_dir = new TempDir("dahua_source");
        ZQACE_Logging_Strategy::instance()->open_log(g_dir->file("test.log").c_str(), "DahuaTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        g_calls = new CallLog(g_dir->file("calls.log"));
        // If the clip is missing, && skips both the configuration and the loading of the pipeline.
        // g_ready then stays false and each test fails in its SetUp instead of running on half a
        // set-up.
        bool ok = !ClipFrames(Media("live.h264")).empty();  // made by the media fixture
        // The indexes below rely on this order: 1 is kBusy, 2 kNoSearch, 3 kVanishing and 4
        // kEndlessSearch. Add a new device at the end.
        std::vector<SimDevice> devices = {Device(kPlain), Device(kBusy), Device(kNoSearch), Device(kVanishing),
                                          Device(kEndlessSearch)};
        devices[1].busy = true;
        devices[2].search_busy_polls = -1;  // its searches never start
        // With the codec header in front of its 20 frames, a viewer gets at most 21 packets from
        // this device.
        devices[3].gone_after_frames = 20;
        devices[4].search_endless = true;
        ok = ok && WriteDeviceConfig(g_dir->file("devices.json"), g_calls->path(), devices);
        // Set before the pipeline is loaded, so that code reading the variable at load or later
        // finds the configuration.
        setenv("LUMENDECK_DEVICE_SIM", g_dir->file("devices.json").c_str(), 1);
        g_ready = ok && LoadMediaPipeline();
    }

    void TearDown() override
    {
        // The log files were opened in g_dir, so they are flushed, and the call log deleted,
        // before the directory object goes.
        ZQACE_Logging_Strategy::instance()->flush(5000);
        delete g_calls;
        delete g_dir;
    }
};

// Googletest owns the environment and deletes it itself. The variable exists so that the
// registration runs during static initialisation, before main starts the tests.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new DahuaEnvironment);

// Gives at most the last 3000 bytes of the test log for failure messages. Googletest evaluates
// what is streamed into an assertion only when it fails, so a passing test does not pay for the
// flush.
std::string LogTail()
{
    ZQACE_Logging_Strategy::instance()->flush(5000);
    std::string text = ReadFileBytes(g_dir->file("test.log"));
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

// Adds two checks to the end of each test: no child stream process is left, and the password is in
// none of three logs.
class DahuaTest : public ::testing::Test
{
protected:
    // A fatal failure here skips the test's body, but TearDown still runs.
    void SetUp() override { ASSERT_TRUE(g_ready); }
    void TearDown() override
    {
        // The body's locals, its players among them, are already destroyed at this point. A child
        // may still be exiting, so its end is waited for rather than tested at once.
        EXPECT_TRUE(WaitUntil([] { return StreamProcessCount() == 0; }, 10000)) << "a child outlived its stream";
        ZQACE_Logging_Strategy::instance()->flush(5000);
        // Flushed first, because lines still held by the logger would escape the search.
        const std::string logs = ReadFileBytes(g_dir->file("test.log")) + ReadFileBytes(g_calls->path()) +
                                 ReadFileBytes(std::string(LUMENDECK_STAGE) + "/private/Codec/Test/log/Process.log");
        EXPECT_EQ(std::string::npos, logs.find(kPassword)) << "a password in a log";
    }
};

// Tests of this class run once for each strategy, so what they assert has to hold on both routes
// unless they branch on GetParam().
class DahuaRouteTest : public DahuaTest, public ::testing::WithParamInterface<int>
{
};

INSTANTIATE_TEST_SUITE_P(Route, DahuaRouteTest, ::testing::Values(STREAM_STRATEGY_DIRECT, STREAM_STRATEGY_ALL),
                         [](const ::testing::TestParamInfo<int>& i) {
                             // Becomes the end of the test's name, as in
                             // Route/DahuaRouteTest.PlaybackByTimeDeliversTheRecording/ThroughChild.
                             // Googletest accepts only letters, digits and underscores here, and
                             // the names must differ.
                             return std::string(i.param == STREAM_STRATEGY_DIRECT ? "Direct" : "ThroughChild");
                         });

// The device puts a 40-byte "DHAV" head in front of its stream: the first frame arrives
// without it, and every frame as the clip holds it.
TEST_P(DahuaRouteTest, LiveViewDeliversTheClipWithoutTheDeviceHead)
{
    // Declared before the player and therefore destroyed after it, since the player delivers into
    // the sink for as long as it lives. The other tests keep the same order.
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    const size_t before = g_calls->size();
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain))) << LogTail();
    // 31 packets are the codec header and 30 frames, enough to reach the second key frame, which
    // is frame 25.
    ASSERT_TRUE(sink.wait_for(31, 20000)) << LogTail();
    // Command 23 is expected as code 2 of PTZControlEx with the speed 4 in p2, and 37 as code 13
    // of PTZControlPreset. The list at the end of the test holds both lines.
    EXPECT_EQ(0, player->ptz_control(23, 0, 0, 4, {}));
    EXPECT_EQ(0, player->ptz_control(37, 0, 0, 0, {}));
    EXPECT_EQ(0, player->make_key_frame());
    if (GetParam() == STREAM_STRATEGY_DIRECT)
    {
        // A playback stop on a live view changes nothing: it goes on. (The child route ends
        // its callback on any stop.)
        EXPECT_EQ(0, player->record_stop());
        // Counted after record_stop has returned, so packets delivered before it cannot satisfy
        // the wait.
        const size_t had = sink.count();
        EXPECT_TRUE(sink.wait_for(had + 3, 20000));
    }
    // Stop and release come before the call log is read, because StopRealPlay and Logout are among
    // the expected lines.
    player->realstop();
    player.release();

    std::vector<Delivery> got = sink.packets();
    // Packet 0 is the codec header, so frame n of the clip is packet n + 1, hence clip[i - 1]
    // below.
    ASSERT_TRUE(IsHeader(got[0]));
    EXPECT_EQ(kWireCodecH264, HeaderCodec(got[0]));
    const std::vector<std::string> clip = ClipFrames(Media("live.h264"));
    for (size_t i = 1; i < 31; ++i)
    {
        EXPECT_EQ(clip[i - 1], got[i].data) << "frame " << i - 1;
        // Holds for a clip with a key frame every 25 frames: packets 1 and 26 are key frames here.
        // A clip encoded with another interval would fail.
        EXPECT_EQ((i - 1) % 25 == 0 ? kFrameKey : kFrameOther, got[i].info.frame_type) << i;
    }
    const std::string calls = Since(before);
    // Each text is searched for on its own, so this shows that the calls were made with these
    // values, not the order they came in.
    for (const char* want : {"CLIENT_LoginEx2(557) address=127.0.0.1 port=37777 user=admin", "CLIENT_LoginEx2(557) mode=0",
                             "CLIENT_StartRealPlay(11) login=", "channel=0 window=0", "SetRealDataCallBack(892)",
                             "flag=1", "MakeKeyFrame(63) login=", "channel=0 stream=0",
                             "PTZControlEx(41) login=", "channel=0 code=2 p1=0 p2=4 p3=0 stop=0",
                             "PTZControlPreset(103) login=", "channel=0 code=13 p1=1 p2=0 p3=96 stop=0",
                             "StopRealPlay(12)", "CLIENT_Logout(6)"})
        EXPECT_NE(std::string::npos, calls.find(want)) << want << "\n" << calls;
}

TEST_F(DahuaTest, PtzCommandsMapOntoTheSdksCodes)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain)));
    struct Case
    {
        int command, stop, index, speed;
        const char* call;  // "" when nothing is called
    };
    // The number of the command does not carry over: 21 and 24 become 0 and 3, 25 and 28 become 32
    // and 35 with the speed in both p1 and p2, and 11 and 16 become 4 and 9. Commands 8 to 10 go
    // to the preset call with the index 7 in p2. Command 39 succeeds without an SDK call.
    const Case cases[] = {
        {21, 0, 0, 5, "PTZControlEx(41) login=%s channel=0 code=0 p1=0 p2=5 p3=0 stop=0"},
        {24, 1, 0, 5, "PTZControlEx(41) login=%s channel=0 code=3 p1=0 p2=5 p3=0 stop=1"},
        {25, 0, 0, 6, "PTZControlEx(41) login=%s channel=0 code=32 p1=6 p2=6 p3=0 stop=0"},
        {28, 0, 0, 6, "PTZControlEx(41) login=%s channel=0 code=35 p1=6 p2=6 p3=0 stop=0"},
        {11, 0, 0, 2, "PTZControlEx(41) login=%s channel=0 code=4 p1=0 p2=2 p3=0 stop=0"},
        {16, 0, 0, 2, "PTZControlEx(41) login=%s channel=0 code=9 p1=0 p2=2 p3=0 stop=0"},
        {3, 0, 0, 3, "PTZControlEx(41) login=%s channel=0 code=14 p1=0 p2=3 p3=0 stop=0"},
        {8, 0, 7, 0, "PTZControlPreset(103) login=%s channel=0 code=11 p1=0 p2=7 p3=0 stop=0"},
        {9, 0, 7, 0, "PTZControlPreset(103) login=%s channel=0 code=12 p1=0 p2=7 p3=0 stop=0"},
        {10, 0, 7, 0, "PTZControlPreset(103) login=%s channel=0 code=10 p1=0 p2=7 p3=0 stop=0"},
        {38, 0, 0, 0, "PTZControlPreset(103) login=%s channel=0 code=13 p1=1 p2=0 p3=76 stop=0"},
        {39, 0, 0, 0, ""},
    };
    // One login logs two lines, and "address=" picks the one used here. The login id is known only
    // at run time and fills the %s of the table.
    const std::string login = g_calls->matching("CLIENT_LoginEx2(557) address=").back();
    // Cuts out what stands between "-> " and " error". With these found at 40 and 45, the id
    // starts at 43 and has 45 - 40 - 3 = 2 characters.
    const std::string id = login.substr(login.find("-> ") + 3, login.find(" error") - login.find("-> ") - 3);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        const size_t before = g_calls->size();
        EXPECT_EQ(0, player->ptz_control(c.command, c.stop, c.index, c.speed, {}));
        const std::vector<std::string> calls = g_calls->since(before);
        if (!*c.call)
        {
            EXPECT_TRUE(calls.empty());
            continue;
        }
        char want[256];
        std::snprintf(want, sizeof(want), c.call, id.c_str());
        // Exactly one call, compared as a whole line, so an extra call or a changed parameter
        // fails as well.
        ASSERT_EQ(1u, calls.size());
        EXPECT_EQ(want, calls[0]);
    }
    player->realstop();
}

TEST_F(DahuaTest, H265LiveViewAnnouncesItsCodec)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    // Channel 2 carries the H.265 clip. The 11 packets awaited next are the codec header and 10
    // frames.
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain, 2)));
    ASSERT_TRUE(sink.wait_for(11, 20000));
    player->realstop();
    std::vector<Delivery> got = sink.packets();
    EXPECT_EQ(kWireCodecHevc, HeaderCodec(got[0]));
    const std::vector<std::string> clip = ClipFrames(Media("live.h265"));
    for (size_t i = 1; i < 11; ++i)
        EXPECT_EQ(clip[i - 1], got[i].data) << i;
}

TEST_F(DahuaTest, RefusedLoginsGiveTheSdkErrorAndItsName)
{
    struct Case
    {
        int port;
        const char* user;
        const char* password;
        int code;
        const char* name;
    };
    // The first two are wrong credentials on a working device. The last two use the right ones, so
    // the device's state alone decides: kBusy takes no more logins, and nothing is configured at
    // kNobody.
    const Case cases[] = {
        {kPlain, "admin", "wrong", 100, "NET_LOGIN_ERROR_PASSWORD"},
        {kPlain, "nobody", kPassword, 101, "NET_LOGIN_ERROR_USER"},
        {kBusy, "admin", kPassword, 106, "NET_LOGIN_ERROR_MAXCONNECT"},
        {kNobody, "admin", kPassword, 102, "NET_LOGIN_ERROR_TIMEOUT"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameSink sink;
        // A new player for each case, so the error it reports cannot be left over from the case
        // before.
        XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
        StreamOpenParam r = Request(c.port);
        r.user_name = c.user;
        r.user_pwd = c.password;
        EXPECT_EQ(-1, player->realdata_play(0, r));
        int code = 0;
        std::string text;
        // Read straight after the failed live view, before the playback and the search below fail
        // in turn and can replace the error.
        EXPECT_EQ(0, player->get_last_error(&code, &text));
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.name, text);
        std::vector<RecordFileInfo> found;
        EXPECT_EQ(-1, player->record_play(0, r, Range("2021-03-04 08:00:00", "2021-03-04 09:00:00")));
        EXPECT_EQ(-1, player->query_record(r, Range("2021-03-04 00:00:00", "2021-03-05 00:00:00"), &found));
        // Not even a codec header may arrive when the login was refused.
        EXPECT_EQ(0u, sink.count());
    }
}

TEST_F(DahuaTest, ChannelZeroNamesNoChannel)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    const size_t before = g_calls->size();
    std::vector<RecordFileInfo> found;
    EXPECT_EQ(-1, player->realdata_play(0, Request(kPlain, 0)));
    EXPECT_EQ(-1, player->record_play(0, Request(kPlain, 0), Range("2021-03-04 08:00:00", "2021-03-04 09:00:00")));
    EXPECT_EQ(-1, player->query_record(Request(kPlain, 0), Range("2021-03-04 00:00:00", "2021-03-05 00:00:00"), &found));
    // "Login" matches both CLIENT_LoginEx2(557) and Login(5), so this covers live view, playback
    // and search alike. Channel 0 has to be turned down first, as it would become -1 in the SDK's
    // counting.
    EXPECT_EQ(std::string::npos, Since(before).find("Login")) << "no login for channel 0";
}

TEST_P(DahuaRouteTest, PlaybackByTimeDeliversTheRecording)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    const size_t before = g_calls->size();
    ASSERT_EQ(0, player->record_play(0, Request(kPlain), Range("2021-03-04 08:00:00", "2021-03-04 09:00:00")))
        << LogTail();
    // The codec header and 25 frames.
    ASSERT_TRUE(sink.wait_for(26, 20000));
    EXPECT_EQ(0, player->record_pause());
    EXPECT_EQ(0, player->record_resume());
    EXPECT_EQ(0, player->record_getlength()) << "no length is kept";
    // Seeking by position and reading the current time both fail with -1. Moving to a time does
    // work, by way of record_set_abstime, which the next test covers.
    EXPECT_EQ(-1, player->record_setpos(1000));
    std::string abstime;
    EXPECT_EQ(-1, player->record_get_abstime(&abstime));
    player->record_stop();
    player.release();

    std::vector<Delivery> got = sink.packets();
    ASSERT_TRUE(IsHeader(got[0]));
    const std::vector<std::string> clip = ClipFrames(Media("rec.h264"));
    for (size_t i = 1; i < 26; ++i)
        EXPECT_EQ(clip[i - 1], got[i].data) << i;
    const std::string calls = Since(before);
    // Playback is expected to log in through Login(5), while live view goes through LoginEx2(557).
    EXPECT_NE(std::string::npos, calls.find("Login(5) address=127.0.0.1 port=37777 user=admin")) << calls;
    EXPECT_NE(std::string::npos, calls.find("channel=0 begin=2021-03-04 08:00:00 end=2021-03-04 09:00:00")) << calls;
    // Stop and logout are required on the direct route only. For the child route this test makes
    // no statement about them.
    if (GetParam() == STREAM_STRATEGY_DIRECT)
    {
        EXPECT_NE(std::string::npos, calls.find("CLIENT_StopPlayBack(26)")) << calls;
        EXPECT_NE(std::string::npos, calls.find("CLIENT_Logout(6)")) << calls;
    }
}

TEST_F(DahuaTest, AbsoluteTimeRestartsThePlayback)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->record_play(0, Request(kPlain), Range("2021-03-04 08:00:00", "2021-03-04 09:00:00")));
    ASSERT_TRUE(sink.wait_for(3, 20000));
    const size_t before = g_calls->size();
    // The jump opens a new playback whose begin is the given time and whose end is kept from the
    // first request: 08:30 to 09:00 here.
    ASSERT_EQ(0, player->record_set_abstime("2021-03-04 08:30:00"));
    // Read once record_set_abstime has returned, so the three further packets have to arrive after
    // the switch.
    const size_t had = sink.count();
    ASSERT_TRUE(sink.wait_for(had + 3, 20000)) << "frames of the new playback";
    player->record_stop();
    const std::string calls = Since(before);
    EXPECT_NE(std::string::npos, calls.find("CLIENT_StopPlayBack(26)")) << calls;
    EXPECT_NE(std::string::npos, calls.find("begin=2021-03-04 08:30:00 end=2021-03-04 09:00:00")) << calls;
}

TEST_P(DahuaRouteTest, RecordSearchFindsTheRecordingsOfTheDayAndLeavesNothingOpen)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    std::vector<RecordFileInfo> found;
    const size_t before = g_calls->size();
    ASSERT_EQ(0, player->query_record(Request(kPlain), Range("2021-03-04 00:00:00", "2021-03-04 23:59:59"), &found));
    // The range ends at 23:59:59 on 4 March, which leaves out the fourth recording, on the 5th.
    ASSERT_EQ(3u, found.size());
    const char* names[] = {"dh_0304_08", "dh_0304_12", "dh_0304_20"};
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(names[i], found[i].file_name);
        EXPECT_EQ(0, found[i].file_type);
        // All recordings play the same clip, so each must report that file's size in bytes.
        EXPECT_EQ(static_cast<int>(ReadFileBytes(Media("rec.h264")).size()), found[i].file_size);
    }
    EXPECT_EQ("2021-03-04 12:00:00", found[1].start_time);
    EXPECT_EQ("2021-03-04 12:30:00", found[1].end_time);
    const std::string calls = Since(before);
    for (const char* want : {"FindFile(69) login=", "channel=0 type=0 card= begin=2021-03-04 00:00:00",
                             "time_only=0 wait_ms=3000", "FindClose(71)", "CLIENT_Logout(6)"})
        EXPECT_NE(std::string::npos, calls.find(want)) << want << "\n" << calls;
}

TEST_F(DahuaTest, ASearchThatCannotStartIsAnError)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    std::vector<RecordFileInfo> found;
    const size_t before = g_calls->size();
    EXPECT_EQ(-1, player->query_record(Request(kNoSearch), Range("2021-03-04 00:00:00", "2021-03-04 23:59:59"), &found));
    EXPECT_TRUE(found.empty());
    // The login worked and only the search failed, so the logout shows that the error path also
    // closes the session.
    EXPECT_NE(std::string::npos, Since(before).find("CLIENT_Logout(6)")) << "the session ends";
}

TEST_F(DahuaTest, ADeviceThatDropsOffEndsTheStreamAndTheServiceGoesOn)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->realdata_play(0, Request(kVanishing)));
    ASSERT_TRUE(g_calls->wait_for("device 127.0.0.1:37780 dropped off", 1, 20000));
    // An upper bound only: the device sends 20 frames after the codec header, and the last of them
    // need not have reached the sink.
    EXPECT_LE(sink.count(), 21u);
    player->realstop();

    FrameSink other;
    XComPtr<Ix_CodecStreamPlayer> again = CreatePlayer(STREAM_STRATEGY_DIRECT, &other);
    // The device stays away after it dropped off, so a new login times out just as at a port
    // without a device.
    EXPECT_EQ(-1, again->realdata_play(0, Request(kVanishing)));
    int code = 0;
    std::string text;
    again->get_last_error(&code, &text);
    EXPECT_EQ("NET_LOGIN_ERROR_TIMEOUT", text);
    // The player whose start has just failed is used again on purpose: a failed start must leave
    // it able to open another device.
    ASSERT_EQ(0, again->realdata_play(0, Request(kPlain)));
    EXPECT_TRUE(other.wait_for(3, 20000));
    again->realstop();
}

TEST_F(DahuaTest, StartsTheDeviceRefusesFailAndLogOut)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    size_t before = g_calls->size();
    EXPECT_EQ(-1, player->realdata_play(0, Request(kPlain, 5))) << "channel 5 does not exist";
    std::string calls = Since(before);
    // Searching for the logout from this position on proves the order: it comes after the refused
    // start, not before it.
    size_t at = calls.find("CLIENT_StartRealPlay(11)");
    ASSERT_NE(std::string::npos, at) << calls;
    EXPECT_NE(std::string::npos, calls.find("CLIENT_Logout(6)", at)) << calls;
    int code = 0;
    std::string text;
    player->get_last_error(&code, &text);
    EXPECT_EQ("NET_ILLEGAL_PARAM", text);

    // Taken again, so that the logout of the first half cannot count for the playback.
    before = g_calls->size();
    // No recording lies in 2019. The login succeeds and the refusal comes from PlayBackByTime, so
    // this start too has a session to end.
    EXPECT_EQ(-1, player->record_play(0, Request(kPlain), Range("2019-01-01 10:00:00", "2019-01-01 11:00:00")));
    calls = Since(before);
    at = calls.find("PlayBackByTime(92)");
    ASSERT_NE(std::string::npos, at) << calls;
    EXPECT_NE(std::string::npos, calls.find("CLIENT_Logout(6)", at)) << calls;
    EXPECT_EQ(0u, sink.count());
}

TEST_F(DahuaTest, ASearchThatNeverRunsOutStopsAtItsLimit)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    std::vector<RecordFileInfo> found;
    const size_t before = g_calls->size();
    // Reaching the limit is a success with a cut-off list, so a caller gets 0 and no error.
    ASSERT_EQ(0, player->query_record(Request(kEndlessSearch), Range("2021-03-04 00:00:00", "2021-03-04 23:59:59"),
                                      &found));
    // Repeats the adapter's kMaxRecords; change both together.
    EXPECT_EQ(10000u, found.size());
    const std::string calls = Since(before);
    EXPECT_NE(std::string::npos, calls.find("FindClose(71)")) << "the search is closed";
    EXPECT_NE(std::string::npos, calls.find("CLIENT_Logout(6)"));
}

TEST_F(DahuaTest, TheDecodeAdapterIsAStub)
{
    // The adapter is created by its class id and not through a player, so the test loads the
    // plug-in itself.
    ASSERT_TRUE(LoadPlugin("/private/Codec/StreamCodec/StreamAdapter/DahuaSource", "DahuaSource"));
    XComPtr<Ix_StreamDecodeAdpter> adapter;
    adapter.create(ClassId("{45D53BE7-A68C-4c94-A4BC-34ACA378BFB4}"));
    ASSERT_TRUE(adapter);
    // Each call has to return 0 whatever it is given, null pointers included.
    EXPECT_EQ(0, adapter->set_callback(3));
    EXPECT_EQ(0, adapter->set_stream_mode(1));
    EXPECT_EQ(0, adapter->open_stream(nullptr, 0, 0));
    EXPECT_EQ(0, adapter->play(nullptr));
    EXPECT_EQ(0, adapter->input_data(0, "x", 1, 0, 0));
    EXPECT_EQ(0, adapter->reset_buffer(1));
    EXPECT_EQ(0, adapter->reserved_text("x"));
    EXPECT_EQ(0, adapter->reserved_call());
    EXPECT_EQ(0, adapter->fast());
    EXPECT_EQ(0, adapter->slow());
    EXPECT_EQ(0, adapter->stop());
    EXPECT_EQ(0, adapter->close_stream());
    // A start value other than 0, so an output left alone can be told from one set to 0.
    int code = 7;
    EXPECT_EQ(0, adapter->get_last_error(&code, 0));
    EXPECT_EQ(7, code) << "nothing written";
}

}  // namespace
