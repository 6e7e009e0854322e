// HikvisionSource through MediaPipeline's player, directly (stream strategy 0) and through the
// child stream process (strategy 1), against devices that our HCNetSDK stand-in simulates from
// a configuration this test writes; clips made with ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/ClassIds.h"
#include "DeviceSource/DeviceTime.h"
#include "DeviceTestSupport.h"
#include "TestSupport.h"
#include "Utils/AceLogStrategy.h"
#include "Utils/StreamRecords.h"

using namespace devtest;

namespace {

// HikvisionTest::TearDown searches the logs for this text, so it has to be one that would not turn
// up there for another reason.
const char kPassword[] = "Hik-pa55word-9731";

// Each port but the last belongs to one simulated device, whose special behaviour is set in
// HikvisionEnvironment::SetUp. No device is configured on kNobody, so a login there cannot
// connect.
enum Port
{
    kPlain = 8000,
    kBusy = 8001,
    kSlowSearch = 8002,
    kEndlessSearch = 8003,
    kFailingSearch = 8004,
    kVanishing = 8005,
    kFast = 8006,
    kOddSearch = 8007,
    kNobody = 8099,
};

// Shared by all tests of the program: the environment creates them before the first test and
// deletes them after the last. g_ready stays false unless the clips, the configuration and the
// pipeline all succeeded, and the fixture refuses to run a test without it.
TempDir* g_dir = nullptr;
CallLog* g_calls = nullptr;
bool g_ready = false;

std::string Media(const std::string& name)
{
    return std::string(DEVICE_TEST_MEDIA) + "/" + name;
}

// Builds the well-behaved device that all ports start from; the environment then changes single
// fields. Requests count channels from 1 while the SDK calls count from start_channel, so channel
// 1 appears as 33 in the call log.
SimDevice Device(int port)
{
    SimDevice d;
    d.vendor = "hikvision";
    d.port = port;
    d.password = kPassword;
    d.start_channel = 33;  // a recorder whose channels are IP channels
    SimChannel one;
    one.number = 1;
    one.main = Media("live.h264");
    one.sub = Media("sub.h264");
    // Two recordings lie on 1 June and one on 2 June, so a search of the first day must return two
    // of the three. Their types differ, 1 and 2, to show that the type is passed through.
    one.recordings = {
        {"2020-06-01 10:00:00", "2020-06-01 11:00:00", Media("rec.h264"), "ch01_0601_10", 1},
        {"2020-06-01 12:00:00", "2020-06-01 12:30:00", Media("rec.h264"), "ch01_0601_12", 2},
        {"2020-06-02 09:00:00", "2020-06-02 09:10:00", Media("rec.h264"), "ch01_0602_09", 1},
    };
    SimChannel two;
    two.number = 2;
    two.main = Media("live.h265");
    two.recordings = {{"2020-06-01 10:00:00", "2020-06-01 10:10:00", Media("live.h265"), "ch02_0601_10", 1}};
    SimChannel three;  // B-frames
    three.number = 3;
    three.main = Media("bframes.h264");
    three.recordings = {{"2020-06-01 10:00:00", "2020-06-01 10:10:00", Media("bframes.h264"), "ch03_0601_10", 1}};
    d.channels = {one, two, three};
    return d;
}

// Stream 0 is the main stream and 1 the sub stream. The serial number joins port and channel, as
// in hik-8000-1, so that it differs between devices and between channels.
StreamOpenParam Request(int port, int channel = 1, int stream = 0)
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_HIKVISION;
    r.ipaddr = "127.0.0.1";
    r.port = port;
    r.channel = channel;
    r.stream = stream;
    r.user_name = "admin";
    r.user_pwd = kPassword;
    r.chann_sn = "hik-" + std::to_string(port) + "-" + std::to_string(channel);
    return r;
}

// The texts are not checked here, which lets tests pass ranges that are no times at all.
RecordQueryParam Range(const std::string& start, const std::string& end)
{
    RecordQueryParam q;
    q.start_time = start;
    q.end_time = end;
    return q;
}

// Turns a device time into milliseconds, read as local time, to compare with packet timestamps. A
// text that does not parse marks the test as failed but does not stop it.
int64_t LocalMs(const std::string& text)
{
    DeviceTime t;
    EXPECT_TRUE(ParseDeviceTime(text, &t)) << text;
    return LocalSeconds(t) * 1000;
}

// Runs once around all tests. The order of its setup matters: directory, logs, device
// configuration, the variable that names the configuration, and last the pipeline that depends on
// it.
class HikvisionEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        g_dir = new TempDir("hikvision_source");
        ZQACE_Logging_Strategy::instance()->open_log(g_dir->file("test.log").c_str(), "HikvisionTest", 52428800, 1,
                                                     ZQACE_Logging_Strategy::kFlagFile);
        g_calls = new CallLog(g_dir->file("calls.log"));
        bool ok = !ClipFrames(Media("big.h264")).empty();  // made by the media fixture
        // The changes below go by index, so this order must stay in step with them: 1 is kBusy, 2
        // kSlowSearch and so on up to 7 for kOddSearch.
        std::vector<SimDevice> devices = {Device(kPlain), Device(kBusy), Device(kSlowSearch), Device(kEndlessSearch),
                                          Device(kFailingSearch), Device(kVanishing), Device(kFast),
                                          Device(kOddSearch)};
        devices[1].busy = true;
        // Two polls are answered with still searching before results come. The -1 on the next
        // device means that its search does not finish at all.
        devices[2].search_busy_polls = 2;
        devices[3].search_busy_polls = -1;
        devices[4].search_exception_after = 1;
        devices[5].gone_after_frames = 20;
        // Large frames at 200 a second fill the parser's pending buffer quickly, which the test
        // with the blocked sink relies on.
        devices[6].channels[0].main = Media("big.h264");
        devices[6].channels[0].fps = 200;
        devices[7].search_unknown_after = 1;
        // The conditions are chained, so with the big clip missing no configuration is written
        // and, further down, no pipeline is loaded.
        ok = ok && WriteDeviceConfig(g_dir->file("devices.json"), g_calls->path(), devices);
        // The stand-ins read the file this names, here and in every child (which inherits it).
        setenv("LUMENDECK_DEVICE_SIM", g_dir->file("devices.json").c_str(), 1);
        g_ready = ok && LoadMediaPipeline();
    }

    void TearDown() override
    {
        // Pending log lines must be written while their directory is still there. The call log
        // goes before g_dir because its file lies in that directory.
        ZQACE_Logging_Strategy::instance()->flush(5000);
        delete g_calls;
        delete g_dir;
    }
};

// Registered during static initialization, before the tests run. googletest owns the object, so
// nothing here may delete it.
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new HikvisionEnvironment);

// The last 3000 bytes of the log, for failure messages. It flushes first so that the newest lines
// are included; as a streamed message it is evaluated only when the assertion fails.
std::string LogTail()
{
    ZQACE_Logging_Strategy::instance()->flush(5000);
    std::string text = ReadFileBytes(g_dir->file("test.log"));
    return text.size() > 3000 ? text.substr(text.size() - 3000) : text;
}

class HikvisionTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(g_ready); }
    void TearDown() override
    {
        // The test's own players are gone by now, so child processes have up to ten seconds to
        // end. This comes before the logs are read, so that the last lines of the children are
        // searched too.
        EXPECT_TRUE(WaitUntil([] { return StreamProcessCount() == 0; }, 10000)) << "a child outlived its stream";
        // No log of this test, of the stand-in or of a child holds the device password.
        ZQACE_Logging_Strategy::instance()->flush(5000);
        // Three logs are joined: this process's own, the SDK call log and the one written by the
        // child stream process.
        const std::string logs = ReadFileBytes(g_dir->file("test.log")) + ReadFileBytes(g_calls->path()) +
                                 ReadFileBytes(std::string(LUMENDECK_STAGE) + "/private/Codec/Test/log/Process.log");
        EXPECT_EQ(std::string::npos, logs.find(kPassword)) << "a password in a log";
    }
};

// Both routes: the player opens the source itself, or a child process does.
class HikvisionRouteTest : public HikvisionTest, public ::testing::WithParamInterface<int>
{
};

// Runs each route test twice and names the runs Direct and ThroughChild, so a failure shows at
// once which way the stream took.
INSTANTIATE_TEST_SUITE_P(Route, HikvisionRouteTest, ::testing::Values(STREAM_STRATEGY_DIRECT, STREAM_STRATEGY_ALL),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(i.param == STREAM_STRATEGY_DIRECT ? "Direct" : "ThroughChild");
                         });

TEST_P(HikvisionRouteTest, LiveViewDeliversTheClipFromItsFirstKeyFrame)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    // The call log is shared by all tests, so its length is noted here and only later entries are
    // searched.
    const size_t before = g_calls->size();
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain))) << LogTail();
    // 31 deliveries are one header and the clip's first 30 frames.
    ASSERT_TRUE(sink.wait_for(31, 20000)) << LogTail();
    player->realstop();
    player.release();

    std::vector<Delivery> got = sink.packets();
    ASSERT_TRUE(IsHeader(got[0]));
    EXPECT_EQ(kWireCodecH264, HeaderCodec(got[0]));
    const std::vector<std::string> clip = ClipFrames(Media("live.h264"));
    for (size_t i = 1; i < 31; ++i)
    {
        EXPECT_EQ(clip[i - 1], got[i].data) << "frame " << i - 1;
        // The header takes index 0, so delivery i carries clip frame i - 1. Key frames come every
        // 25 frames: deliveries 1 and 26 hold clip frames 0 and 25.
        EXPECT_EQ(i == 1 || (i - 1) % 25 == 0 ? kFrameKey : kFrameOther, got[i].info.frame_type) << i;
    }
    const std::vector<std::string> calls = g_calls->since(before);
    auto has = [&](const std::string& text) {
        for (const std::string& c : calls)
            if (c.find(text) != std::string::npos)
                return true;
        return false;
    };
    // The calls of a full session: login, live view on channel 33 with the main stream's link mode
    // of zero, a key frame request, stop and logout.
    EXPECT_TRUE(has("NET_DVR_Login_V40 address=127.0.0.1 port=8000 user=admin async=0"));
    EXPECT_TRUE(has("NET_DVR_RealPlay_V30 user=")) << "channel 1 of a recorder starting at 33";
    EXPECT_TRUE(has("channel=33 link_mode=0x00000000 protocol=1 window=0"));
    EXPECT_TRUE(has("NET_DVR_MakeKeyFrame user="));
    EXPECT_TRUE(has("NET_DVR_StopRealPlay"));
    EXPECT_TRUE(has("NET_DVR_Logout user="));
}

TEST_P(HikvisionRouteTest, SubStreamSetsTheSubStreamBitAndAsksItsKeyFrame)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    const size_t before = g_calls->size();
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain, 1, 1))) << LogTail();
    ASSERT_TRUE(sink.wait_for(3, 20000));
    player->realstop();
    // Packet 0 is the header, so packet 1 must be the first frame of the sub stream's clip and not
    // of the main one.
    EXPECT_EQ(ClipFrames(Media("sub.h264"))[0], sink.packets()[1].data);
    bool sub_bit = false, sub_key = false;
    for (const std::string& c : g_calls->since(before))
    {
        // The sub stream is chosen by the top bit of the link mode; the channel number stays 33.
        // Its key frame has an SDK call of its own, which is looked for separately.
        sub_bit = sub_bit || c.find("channel=33 link_mode=0x80000000") != std::string::npos;
        sub_key = sub_key || c.find("NET_DVR_MakeKeyFrameSub user=") != std::string::npos;
    }
    EXPECT_TRUE(sub_bit);
    EXPECT_TRUE(sub_key);
}

TEST_F(HikvisionTest, H265LiveViewAnnouncesItsCodec)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain, 2)));
    // The header and ten frames.
    ASSERT_TRUE(sink.wait_for(11, 20000));
    player->realstop();
    std::vector<Delivery> got = sink.packets();
    EXPECT_EQ(kWireCodecHevc, HeaderCodec(got[0]));
    const std::vector<std::string> clip = ClipFrames(Media("live.h265"));
    for (size_t i = 1; i < 11; ++i)
        EXPECT_EQ(clip[i - 1], got[i].data) << i;
}

TEST_F(HikvisionTest, RefusedLoginsGiveTheSdkErrorAndItsName)
{
    struct Case
    {
        int port;
        const char* password;
        int code;
        const char* name;
    };
    // One case for each way a login can be refused: a wrong password, a device with no room for
    // another user and a port where nothing answers. The expected texts are the SDK's names for
    // the codes.
    const Case cases[] = {
        {kPlain, "wrong", 1, "NET_DVR_PASSWORD_ERROR"},
        {kBusy, kPassword, 52, "NET_DVR_MAX_USERNUM"},
        {kNobody, kPassword, 7, "NET_DVR_NETWORK_FAIL_CONNECT"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FrameSink sink;
        XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
        StreamOpenParam r = Request(c.port);
        r.user_pwd = c.password;
        EXPECT_EQ(-1, player->realdata_play(0, r));
        int code = 0;
        std::string text;
        // Read right after the live view fails, before playback and search are tried and fail in
        // their turn.
        EXPECT_EQ(0, player->get_last_error(&code, &text));
        EXPECT_EQ(c.code, code);
        EXPECT_EQ(c.name, text);
        std::vector<RecordFileInfo> found;
        EXPECT_EQ(-1, player->record_play(0, r, Range("2020-06-01 10:00:00", "2020-06-01 11:00:00")));
        EXPECT_EQ(-1, player->query_record(r, Range("2020-06-01 00:00:00", "2020-06-02 00:00:00"), &found));
        EXPECT_TRUE(found.empty());
        // A refused login must not even deliver a header.
        EXPECT_EQ(0u, sink.count());
    }
}

TEST_F(HikvisionTest, RefusedLoginThroughTheChildFailsTheCall)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_ALL, &sink);
    StreamOpenParam r = Request(kPlain);
    r.user_pwd = "wrong";
    // Through the child any negative result will do; unlike the direct route, the exact value and
    // the SDK's error code are not checked.
    EXPECT_GT(0, player->realdata_play(0, r));
    EXPECT_EQ(0u, sink.count());
}

TEST_P(HikvisionRouteTest, PtzGoesToTheLiveChannel)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain)));
    // The second argument is the stop flag: 0 starts the movement and 1 ends it. Command 21 and
    // the flag must reach the SDK unchanged, with the request's channel 1 turned into 33.
    EXPECT_EQ(0, player->ptz_control(21, 0, 7, 4, {}));
    EXPECT_EQ(0, player->ptz_control(21, 1, 7, 4, {}));
    EXPECT_EQ(0, player->make_key_frame());
    player->realstop();
    EXPECT_FALSE(g_calls->matching("channel=33 command=21 stop=0").empty());
    EXPECT_FALSE(g_calls->matching("channel=33 command=21 stop=1").empty());
}

TEST_F(HikvisionTest, PtzWithoutALiveViewFails)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->realdata_play(0, Request(kPlain)));
    // After the stop the same player must no longer act on the old live view, although its device
    // is still reachable.
    player->realstop();
    EXPECT_EQ(-1, player->ptz_control(21, 0, 0, 4, {}));
    EXPECT_EQ(-1, player->make_key_frame());
}

TEST_P(HikvisionRouteTest, PlaybackByTimeDeliversTheRecordingWithDeviceTimes)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    const size_t before = g_calls->size();
    ASSERT_EQ(0, player->record_play(0, Request(kPlain), Range("2020-06-01 10:00:00", "2020-06-01 11:00:00")))
        << LogTail();
    // The header and 26 frames. Waiting for them before the seek ensures that the 25 frames
    // compared below come from the start of the recording.
    ASSERT_TRUE(sink.wait_for(27, 20000));
    EXPECT_EQ(3600000, player->record_getlength());
    // The player takes a position in milliseconds while the SDK takes a percentage: 1800000 of
    // 3600000 is 50, seen below as code=12 in=50.
    EXPECT_EQ(0, player->record_setpos(1800000));
    EXPECT_EQ(0, player->record_pause());
    EXPECT_EQ(0, player->record_resume());
    EXPECT_EQ(0, player->record_fast());
    EXPECT_EQ(0, player->record_slow());
    std::string abstime;
    EXPECT_EQ(0, player->record_get_abstime(&abstime));
    // The position after the seek is not exact, so only the day and the first digit of the hour
    // are checked; 10 and 11 o'clock both fit.
    EXPECT_EQ(0u, abstime.find("2020-06-01 1")) << abstime;
    player->record_stop();
    player.release();

    std::vector<Delivery> got = sink.packets();
    ASSERT_TRUE(IsHeader(got[0]));
    EXPECT_EQ(kWireCodecH264, HeaderCodec(got[0]));
    const int64_t start = LocalMs("2020-06-01 10:00:00");
    const std::vector<std::string> clip = ClipFrames(Media("rec.h264"));
    for (size_t i = 1; i < 26; ++i)
    {
        EXPECT_EQ(clip[i - 1], got[i].data) << i;
        // At 25 frames a second the frames lie 40 ms apart, so delivery 1 has the start time
        // itself and delivery 25 has the start plus 960 ms.
        EXPECT_EQ(start + 40 * static_cast<int64_t>(i - 1), got[i].info.timestamp) << i;
        EXPECT_EQ(i == 1 ? 1 : 3, got[i].info.frame_type) << "I and P packets keep the SDK's type";
        EXPECT_EQ(25, got[i].info.frame_rate);
        if (GetParam() == STREAM_STRATEGY_DIRECT)
        {
            // The child's callback carries no picture size.
            EXPECT_EQ(320, got[i].info.width);
            EXPECT_EQ(240, got[i].info.height);
        }
    }
    const std::vector<std::string> calls = g_calls->since(before);
    std::string text;
    for (const std::string& c : calls)
        text += c + "\n";
    // The line feed after a code is part of the search text; without it code=1 would also be found
    // in code=12.
    std::vector<const char*> wanted = {"NET_DVR_PlayBackByTime_V40 user=",
                                       "start=2020-06-01 10:00:00 stop=2020-06-01 11:00:00", "code=1\n",
                                       "code=12 in=50", "code=3\n", "code=4\n"};
    // The child stream process keeps slow, fast and stop to itself; it ends the playback when
    // it ends.
    if (GetParam() == STREAM_STRATEGY_DIRECT)
        wanted.insert(wanted.end(), {"code=5\n", "code=6\n", "NET_DVR_StopPlayBack", "NET_DVR_Logout_V30"});
    for (const char* want : wanted)
        EXPECT_NE(std::string::npos, text.find(want)) << want << "\n" << text;
}

TEST_F(HikvisionTest, H265PlaybackAnnouncesItsCodec)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->record_play(0, Request(kPlain, 2), Range("2020-06-01 10:00:00", "2020-06-01 10:05:00")));
    ASSERT_TRUE(sink.wait_for(3, 20000));
    player->record_stop();
    EXPECT_EQ(kWireCodecHevc, HeaderCodec(sink.packets()[0]));
}

TEST_F(HikvisionTest, PlaybackRefusesTimesThatAreNoTimes)
{
    const size_t before = g_calls->size();
    // In order: month 13, a start without seconds, 30 February, an end before the start, and empty
    // texts.
    for (const auto& range : {Range("2020-13-01 10:00:00", "2020-06-01 11:00:00"),
                              Range("2020-06-01 10:00", "2020-06-01 11:00:00"),
                              Range("2020-02-30 10:00:00", "2020-03-01 11:00:00"),
                              Range("2020-06-01 11:00:00", "2020-06-01 10:00:00"), Range("", "")})
    {
        SCOPED_TRACE(range.start_time + " / " + range.end_time);
        FrameSink sink;
        XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
        std::vector<RecordFileInfo> found;
        EXPECT_EQ(-1, player->record_play(0, Request(kPlain), range));
        // The range that ends before it starts is tried with playback only; the other four must be
        // refused by the search as well.
        if (range.start_time != "2020-06-01 11:00:00")
        {
            EXPECT_EQ(-1, player->query_record(Request(kPlain), range, &found));
        }
    }
    // The range must be checked before the device is contacted, so no login may appear for any of
    // these calls.
    for (const std::string& c : g_calls->since(before))
        EXPECT_EQ(std::string::npos, c.find("Login")) << "no login for a bad range: " << c;
}

TEST_F(HikvisionTest, AbsoluteTimeRestartsThePlaybackThere)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->record_play(0, Request(kPlain), Range("2020-06-01 10:00:00", "2020-06-01 11:00:00")));
    ASSERT_TRUE(sink.wait_for(5, 20000));
    // Both marks are taken before the jump, so the calls and packets searched afterwards exclude
    // those of the start.
    const size_t before = g_calls->size();
    const size_t had = sink.count();
    ASSERT_EQ(0, player->record_set_abstime("2020-06-01 10:30:00"));
    // The new playback opens with its own header; the frame after it is where it starts.
    size_t header = 0;
    ASSERT_TRUE(WaitUntil([&] {
        std::vector<Delivery> got = sink.packets();
        // Looks only at packets that came after the mark, and accepts a header only once the
        // packet behind it has arrived, because the checks below read that packet.
        for (size_t k = had; k + 1 < got.size(); ++k)
            if (IsHeader(got[k]))
            {
                header = k;
                return true;
            }
        return false;
    }, 20000));
    player->record_stop();
    std::vector<Delivery> got = sink.packets();
    // The playback starts again at the key frame at or before 10:30:00.
    const size_t i = header + 1;
    EXPECT_GE(got[i].info.timestamp, LocalMs("2020-06-01 10:29:59"));
    EXPECT_LE(got[i].info.timestamp, LocalMs("2020-06-01 10:30:00"));
    EXPECT_EQ(1, got[i].info.frame_type);
    std::string text;
    for (const std::string& c : g_calls->since(before))
        text += c + "\n";
    // The restart moves the start time only; the end of the range first asked for is kept.
    EXPECT_NE(std::string::npos, text.find("start=2020-06-01 10:30:00 stop=2020-06-01 11:00:00")) << text;
}

TEST_P(HikvisionRouteTest, RecordSearchFindsTheRecordingsOfTheRange)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(GetParam(), &sink);
    std::vector<RecordFileInfo> found;
    const size_t before = g_calls->size();
    ASSERT_EQ(0, player->query_record(Request(kPlain), Range("2020-06-01 00:00:00", "2020-06-01 23:59:59"), &found));
    // The recording of 2 June lies outside the range. The count is asserted because the lines
    // below index both entries.
    ASSERT_EQ(2u, found.size());
    EXPECT_EQ("2020-06-01 10:00:00", found[0].start_time);
    EXPECT_EQ("2020-06-01 11:00:00", found[0].end_time);
    EXPECT_EQ("ch01_0601_10", found[0].file_name);
    EXPECT_EQ(1, found[0].file_type);
    // The size reported is that of the recording's clip file in bytes.
    EXPECT_EQ(static_cast<int>(ReadFileBytes(Media("rec.h264")).size()), found[0].file_size);
    EXPECT_EQ("ch01_0601_12", found[1].file_name);
    EXPECT_EQ(2, found[1].file_type);
    std::string text;
    for (const std::string& c : g_calls->since(before))
        text += c + "\n";
    // File type 255 leaves no type out, as the results with types 1 and 2 show. The search must
    // also be closed and the session logged out.
    EXPECT_NE(std::string::npos, text.find("channel=33 file_type=255 locked=0 card=0 start=2020-06-01 00:00:00")) << text;
    EXPECT_NE(std::string::npos, text.find("quick=1")) << text;
    EXPECT_NE(std::string::npos, text.find("NET_DVR_FindClose_V30")) << text;
    EXPECT_NE(std::string::npos, text.find("NET_DVR_Logout user=")) << text;
}

TEST_F(HikvisionTest, RecordSearchWaitsForABusyDeviceAndKeepsWhatAFailedSearchFound)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    const RecordQueryParam day = Range("2020-06-01 00:00:00", "2020-06-01 23:59:59");
    std::vector<RecordFileInfo> found;
    const uint64_t t0 = NowMs();
    ASSERT_EQ(0, player->query_record(Request(kSlowSearch), day, &found));
    // Two waits of 100 ms make 200; the bound of 190 leaves a little room for the clock.
    EXPECT_GE(NowMs() - t0, 190u) << "two answers of still searching, 100 ms apart";
    EXPECT_EQ(2u, found.size());

    // Emptied so that the next count is that of the second search alone.
    found.clear();
    // A search that breaks off still returns 0 and keeps its results: the device fails after one
    // file, so one of the day's two recordings is found.
    ASSERT_EQ(0, player->query_record(Request(kFailingSearch), day, &found));
    ASSERT_EQ(1u, found.size()) << "the search failed after its first file";
    EXPECT_EQ("ch01_0601_10", found[0].file_name);
}

TEST_F(HikvisionTest, RecordSearchOfADeviceThatNeverFinishesEndsWithAnError)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    std::vector<RecordFileInfo> found;
    const size_t before = g_calls->size();
    const uint64_t t0 = NowMs();
    EXPECT_EQ(-1, player->query_record(Request(kEndlessSearch), Range("2020-06-01 00:00:00", "2020-06-01 23:59:59"),
                                       &found));
    const uint64_t took = NowMs() - t0;
    // The search is given up after about eight seconds. The lower bound shows that it kept asking,
    // the upper one that it does not go on without end.
    EXPECT_GE(took, 7900u);
    EXPECT_LT(took, 12000u);
    EXPECT_TRUE(found.empty());
    std::string text;
    for (const std::string& c : g_calls->since(before))
        text += c + "\n";
    EXPECT_NE(std::string::npos, text.find("NET_DVR_FindClose_V30")) << "the search is closed";
    EXPECT_NE(std::string::npos, text.find("NET_DVR_Logout user=")) << "and the session ended";
}

TEST_F(HikvisionTest, ADeviceThatDropsOffEndsTheStreamAndTheNextLoginFails)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    // This device stays gone once it has dropped off, so no other test can use its port.
    ASSERT_EQ(0, player->realdata_play(0, Request(kVanishing)));
    ASSERT_TRUE(g_calls->wait_for("device 127.0.0.1:8005 dropped off", 1, 20000));
    const size_t delivered = sink.count();
    // It leaves after 20 frames, which with the header makes at most 21 deliveries.
    EXPECT_LE(delivered, 21u);
    player->realstop();

    FrameSink other;
    XComPtr<Ix_CodecStreamPlayer> again = CreatePlayer(STREAM_STRATEGY_DIRECT, &other);
    EXPECT_EQ(-1, again->realdata_play(0, Request(kVanishing)));
    int code = 0;
    std::string text;
    again->get_last_error(&code, &text);
    EXPECT_EQ(7, code);
    EXPECT_EQ("NET_DVR_NETWORK_FAIL_CONNECT", text);
    // Other devices still play.
    ASSERT_EQ(0, again->realdata_play(0, Request(kPlain)));
    EXPECT_TRUE(other.wait_for(3, 20000));
    again->realstop();
}

// The SDK's callback waits in the parser once 1 MiB is pending behind a sink that does not
// return; stopping must still end the SDK's live view (which waits for its callback) and log
// out before the sink lets go.
TEST_F(HikvisionTest, StopEndsTheLiveViewWhileTheSinkHoldsTheParser)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->realdata_play(0, Request(kFast)));
    // A header and one frame must pass first, so that the stream is known to run before the sink
    // is blocked.
    ASSERT_TRUE(sink.wait_for(2, 20000));
    sink.block(true);
    // The device sends about 200 frames a second: once its progress lines stop, its callback
    // is waiting in the parser.
    auto progress = [] { return g_calls->matching("live handle=").size(); };
    // Each new progress line restarts the clock; a full second without one counts as stalled. At
    // about 200 frames a second that is a long silence.
    size_t last = progress();
    uint64_t since = NowMs();
    ASSERT_TRUE(WaitUntil([&] {
        const size_t now = progress();
        if (now != last)
        {
            last = now;
            since = NowMs();
        }
        return NowMs() - since > 1000;
    }, 30000));
    // Earlier tests have logged out too, so the wait below is for one more than the number counted
    // here.
    const size_t logouts = g_calls->matching("NET_DVR_Logout user=").size();
    // realstop may not return while the sink is blocked, so it runs on its own thread and this one
    // watches the call log.
    std::thread stopper([&] { player->realstop(); });
    const bool logged_out = g_calls->wait_for("NET_DVR_Logout user=", logouts + 1, 10000);
    // The sink must be released before the join, which could otherwise wait for good. The result
    // is kept and checked only afterwards, because leaving the test with the thread unjoined would
    // end the process.
    sink.block(false);
    stopper.join();
    EXPECT_TRUE(logged_out) << "the SDK's stop waited for its blocked callback";
}

TEST_F(HikvisionTest, ALiveViewTheDeviceRefusesFailsAndLogsOut)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    const size_t before = g_calls->size();
    EXPECT_EQ(-1, player->realdata_play(0, Request(kPlain, 5))) << "channel 5 does not exist";
    int code = 0;
    std::string text;
    player->get_last_error(&code, &text);
    EXPECT_EQ(4, code);
    EXPECT_EQ("NET_DVR_CHANNEL_ERROR", text);
    std::string calls;
    for (const std::string& c : g_calls->since(before))
        calls += c + "\n";
    // The logout is searched from the position of the play call onwards, so it must come after the
    // refusal. The login itself succeeds here, and the failed open has to end that session.
    const size_t play = calls.find("NET_DVR_RealPlay_V30");
    ASSERT_NE(std::string::npos, play) << calls;
    EXPECT_NE(std::string::npos, calls.find("NET_DVR_Logout user=", play)) << calls;
    EXPECT_EQ(0u, sink.count());
}

TEST_F(HikvisionTest, APlaybackWithoutRecordingsFailsAndLogsOut)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    const size_t before = g_calls->size();
    // The device holds nothing from 2019, so the login works and only the playback is refused.
    // Playback sessions end with NET_DVR_Logout_V30, where live views use NET_DVR_Logout.
    EXPECT_EQ(-1, player->record_play(0, Request(kPlain), Range("2019-01-01 10:00:00", "2019-01-01 11:00:00")));
    std::string calls;
    for (const std::string& c : g_calls->since(before))
        calls += c + "\n";
    const size_t play = calls.find("NET_DVR_PlayBackByTime_V40");
    ASSERT_NE(std::string::npos, play) << calls;
    EXPECT_NE(std::string::npos, calls.find("NET_DVR_Logout_V30 user=", play)) << calls;
}

TEST_F(HikvisionTest, ASearchAnswerOfNoKnownMeaningEndsTheSearch)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    std::vector<RecordFileInfo> found;
    // The unknown answer ends the search without making the call fail: it returns 0 with what had
    // been found.
    ASSERT_EQ(0, player->query_record(Request(kOddSearch), Range("2020-06-01 00:00:00", "2020-06-01 23:59:59"), &found));
    ASSERT_EQ(1u, found.size()) << "only the file found before the odd answer";
    EXPECT_EQ("ch01_0601_10", found[0].file_name);
    // The whole log can be counted because no other test uses this device.
    EXPECT_EQ(1u, g_calls->matching("-> 1999").size()) << "asked once, then the search ended";
}

TEST_F(HikvisionTest, BFramePacketsOfAPlaybackArriveWithFrameTypeZero)
{
    FrameSink sink;
    XComPtr<Ix_CodecStreamPlayer> player = CreatePlayer(STREAM_STRATEGY_DIRECT, &sink);
    ASSERT_EQ(0, player->record_play(0, Request(kPlain, 3), Range("2020-06-01 10:00:00", "2020-06-01 10:10:00")));
    ASSERT_TRUE(sink.wait_for(21, 20000));
    player->record_stop();
    std::set<int> types;
    // The header is left out because its frame type says nothing about a picture. Comparing whole
    // sets also rules out any type other than the three.
    for (const Delivery& d : sink.packets())
        if (!IsHeader(d))
            types.insert(d.info.frame_type);
    EXPECT_EQ((std::set<int>{0, 1, 3}), types) << "I 1, P 3, B 0";
}

// The source itself, as the child's player holds it: what the player does not pass on.
class HikvisionAdapterTest : public HikvisionTest
{
protected:
    // The base class checks the environment first, then the source is created directly from its
    // plugin, with no player in between.
    void SetUp() override
    {
        HikvisionTest::SetUp();
        ASSERT_TRUE(LoadPlugin("/private/Codec/StreamCodec/StreamAdapter/HikvisionSource", "HikvisionSource"));
        source.create(ClassId(clsid::kStreamProtocolAdapterHikvision));
        ASSERT_TRUE(source);
        source->set_callback(&sink);
    }
    void TearDown() override
    {
        // The source goes first so that its sessions are ended before the base class checks child
        // processes and logs.
        source.release();
        HikvisionTest::TearDown();
    }
    // The source is given a pointer to this sink. Members are destroyed in reverse order, so the
    // sink has to stay declared before it.
    FrameSink sink;
    XComPtr<Ix_StreamProtocolAdapter> source;
};

TEST_F(HikvisionAdapterTest, PlaybackPositionIsInMillisecondsAndSeeksStayInTheRange)
{
    std::string abstime;
    EXPECT_EQ(-1, source->record_get_abstime(&abstime)) << "before the first packet";
    EXPECT_EQ(-1, source->record_setpos(0)) << "no playback";
    ASSERT_EQ(0, source->record_play(Request(kPlain), Range("2020-06-01 10:00:00", "2020-06-01 11:00:00")));
    // The header and 59 frames of 40 ms make 2360 ms, enough for a position of at least 2000 in
    // whole seconds.
    ASSERT_TRUE(sink.wait_for(60, 20000)) << "more than two seconds of frames";
    const int pos = source->record_getpos();
    EXPECT_GE(pos, 2000);
    EXPECT_LE(pos, 3600000);
    EXPECT_EQ(0, pos % 1000) << "whole seconds of played time, in milliseconds";
    // Both ends of the range are allowed: for this hour 0 to 3600000 is valid, and one millisecond
    // outside on either side is refused.
    EXPECT_EQ(-1, source->record_setpos(-1));
    EXPECT_EQ(-1, source->record_setpos(3600001));
    EXPECT_EQ(0, source->record_setpos(3600000));
    EXPECT_EQ(0, source->record_get_abstime(&abstime));
    EXPECT_EQ(0u, abstime.find("2020-06-01 1")) << abstime;

    // A second playback on the same source ends the first with its login.
    const size_t before = g_calls->size();
    // Started without stopping the first playback. The source must do that itself, and the first
    // positions of the three calls show the order: stop, logout, then the new login.
    ASSERT_EQ(0, source->record_play(Request(kPlain), Range("2020-06-01 12:00:00", "2020-06-01 12:30:00")));
    std::string calls;
    for (const std::string& c : g_calls->since(before))
        calls += c + "\n";
    const size_t stop = calls.find("NET_DVR_StopPlayBack");
    const size_t logout = calls.find("NET_DVR_Logout_V30");
    const size_t login = calls.find("NET_DVR_Login_V40");
    EXPECT_LT(stop, logout) << calls;
    EXPECT_LT(logout, login) << calls;
    EXPECT_EQ(0, source->record_stop());
    EXPECT_EQ(-1, source->record_stop()) << "nothing left to stop";
}

TEST_F(HikvisionAdapterTest, DownloadsAreNotOffered)
{
    // Starts at 7, so the zero found later must have been written by download_progress, which does
    // so although it returns -1.
    int percent = 7;
    // The start reports success although no download follows; callers learn that only from the
    // progress and stop calls, which return -1.
    EXPECT_EQ(0, source->start_download(Request(kPlain), Range("2020-06-01 10:00:00", "2020-06-01 11:00:00"), "x.mp4"));
    EXPECT_EQ(-1, source->download_progress(&percent, 0));
    EXPECT_EQ(0, percent);
    EXPECT_EQ(-1, source->stop_download());
    EXPECT_EQ(0, source->set_parameter("any", "value"));
    EXPECT_EQ(-1, source->record_pause()) << "no playback";
}

}  // namespace
