// The stream player through the staged tree and the real plug-in manager: source choice by
// protocol and cascade, and the forwarding of every control call to the fake source.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "PlayerFixture.h"

using namespace mptest;

namespace {

bool Contains(const std::vector<std::string>& calls, const std::string& what)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.find(what) != std::string::npos; });
}

size_t IndexOf(const std::vector<std::string>& lines, const std::string& what)
{
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(what) != std::string::npos)
            return i;
    return SIZE_MAX;
}

}  // namespace

TEST_F(PlayerTest, ChoosesTheFakeSourceByProtocolLoadingItsFolderThroughTheManager)
{
    // Run alone (as ctest runs each test), FakeSource is loaded by the player's request only.
    if (::testing::UnitTest::GetInstance()->test_to_run_count() == 1)
    {
        EXPECT_FALSE(Journal()) << "FakeSource must not be loaded before the player asks for it";
    }
    EXPECT_EQ(player->realdata_play(0, request), 0);
    ASSERT_TRUE(Journal());
    EXPECT_TRUE(Contains(Calls(), "realdata_play protocol=29901 ip=127.0.0.1 port=8000"));
}

TEST_F(PlayerTest, ProtocolWithoutATableRowFails)
{
    request.protocol = 12345;
    EXPECT_EQ(player->realdata_play(0, request), -1);
    EXPECT_EQ(player->record_play(0, request, range), -1);
    EXPECT_EQ(player->make_key_frame(), -1);  // still no source
}

TEST_F(PlayerTest, TableRowWhosePluginFolderIsMissingFails)
{
    request.protocol = PROTOCOL_NATIVE_ERROR;  // a plug-in outside the system, never installed
    EXPECT_EQ(player->realdata_play(0, request), -1);
    std::vector<RecordFileInfo> found;
    EXPECT_EQ(player->query_record(request, range, &found), -1);
}

struct CascadeCase
{
    const char* name;
    int strategy;
    int protocol;
    const char* cascade;
    bool reaches_fake;  // else the opening call fails (no plug-in for what it was routed to)
};

void PrintTo(const CascadeCase& c, std::ostream* os)
{
    *os << "strategy " << c.strategy << ", protocol " << c.protocol << ", cascade \"" << c.cascade << "\"";
}

class PlayerCascadeTest : public PlayerTest, public ::testing::WithParamInterface<CascadeCase>
{
};

INSTANTIATE_TEST_SUITE_P(
    Routing, PlayerCascadeTest,
    ::testing::Values(
        // The type of a cascade URL longer than 30 characters picks the source; the request
        // keeps its own protocol and cascade.
        CascadeCase{"LongCascadeTypeWins", 0, 2, "cascade://10.1.2.3:10000:29901:x", true},
        CascadeCase{"Exactly30NotParsed", 0, 12345, "cascade://127.0.0.1:0:29901:00", false},
        CascadeCase{"Over30Parsed", 0, 12345, "cascade://127.0.0.1:0:29901:000", true},
        CascadeCase{"LocalCascadeNotParsed", 0, 29901, "cascade://127.0.0.1:0:20007:0", true},
        CascadeCase{"UnmatchedCascadeIgnored", 0, 29901, "not a cascade url at all, longer than 30", true},
        // Strategy 2 routes only the request's own Dahua protocol.
        CascadeCase{"DahuaStrategyLeavesOthers", 2, 29901, "", true},
        CascadeCase{"DahuaStrategyOwnProtocolDecides", 2, 2, "cascade://10.1.2.3:10000:29901:x", true},
        CascadeCase{"UnknownStrategyIsDirect", 7, 29901, "", true}),
    [](const ::testing::TestParamInfo<CascadeCase>& info) { return info.param.name; });

TEST_P(PlayerCascadeTest, RoutesBeforeTheSourceIsChosen)
{
    const CascadeCase& c = GetParam();
    player->set_stream_strategy(c.strategy);
    request.protocol = c.protocol;
    request.cascade = c.cascade;
    const int result = player->realdata_play(0, request);
    if (!c.reaches_fake)
    {
        EXPECT_EQ(result, -1);
        return;
    }
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Contains(Calls(), "realdata_play protocol=" + std::to_string(c.protocol) + " "));
    EXPECT_TRUE(Contains(Calls(), std::string("cascade=") + c.cascade));
}

TEST_F(PlayerTest, ParametersGoToTheSourceInKeyOrderBeforeLivePlayOnly)
{
    player->set_parameter("k", "a");
    player->set_parameter("z", "1");
    player->set_parameter("k", "b");
    player->set_parameter("a", "2");
    ASSERT_EQ(player->realdata_play(0, request), 0);
    std::vector<std::string> calls = Calls();
    const size_t cb = IndexOf(calls, "set_callback");
    const size_t a = IndexOf(calls, "set_parameter a=2");
    const size_t k = IndexOf(calls, "set_parameter k=b");
    const size_t z = IndexOf(calls, "set_parameter z=1");
    const size_t play = IndexOf(calls, "realdata_play");
    ASSERT_NE(play, SIZE_MAX);
    EXPECT_TRUE(cb < a && a < k && k < z && z < play);
    EXPECT_FALSE(Contains(calls, "k=a"));

    Journal()->clear();
    ASSERT_EQ(player->record_play(0, request, range), 0);
    calls = Calls();
    EXPECT_FALSE(Contains(calls, "set_parameter"));
    EXPECT_LT(IndexOf(calls, "set_callback"), IndexOf(calls, "record_play"));
    EXPECT_TRUE(Contains(calls, "st=2020-07-21 10:00:00 et=2020-07-21 11:00:00"));
}

TEST_F(PlayerTest, EachOpeningCallReplacesTheSource)
{
    ASSERT_EQ(player->realdata_play(0, request), 0);
    ASSERT_EQ(player->realdata_play(0, request), 0);
    std::vector<std::string> lines = Journal()->entries();
    std::vector<std::string> plays = JournalLines("realdata_play");
    ASSERT_EQ(plays.size(), 2u);
    const std::string first = plays[0].substr(0, plays[0].find(' '));
    const std::string second = plays[1].substr(0, plays[1].find(' '));
    ASSERT_NE(first, second);
    EXPECT_LT(IndexOf(lines, first + " destroyed"), IndexOf(lines, second + " realdata_play"));
    EXPECT_EQ(IndexOf(lines, first + " realstop"), SIZE_MAX);  // released without a stop call
    player.release();
    EXPECT_NE(IndexOf(Journal()->entries(), second + " destroyed"), SIZE_MAX);
}

TEST_F(PlayerTest, SourceResultsOfOpeningCallsComeBackUnchanged)
{
    request.url = "/nowhere/stream.fail";
    EXPECT_EQ(player->realdata_play(0, request), -3);
    EXPECT_EQ(player->record_play(0, request, range), -3);
    EXPECT_EQ(player->start_download(request, range, "/tmp/x.mp4"), -3);
    std::vector<RecordFileInfo> found;
    EXPECT_EQ(player->query_record(request, range, &found), -3);
}

TEST_F(PlayerTest, QueryRecordFillsTheListWithoutGivingTheSourceASink)
{
    std::vector<RecordFileInfo> found;
    ASSERT_EQ(player->query_record(request, range, &found), 0);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file_name, "fake-1");
    EXPECT_EQ(found[0].start_time, range.start_time);
    EXPECT_FALSE(Contains(Calls(), "set_callback"));
}

TEST_F(PlayerTest, StartDownloadGivesTheSinkAndThePath)
{
    ASSERT_EQ(player->start_download(request, range, "/tmp/dl.mp4"), 0);
    std::vector<std::string> calls = Calls();
    EXPECT_LT(IndexOf(calls, "set_callback"), IndexOf(calls, "start_download"));
    EXPECT_TRUE(Contains(calls, "file=/tmp/dl.mp4"));
    int percent = 0;
    EXPECT_EQ(player->download_progress(&percent, 3), 23);
    EXPECT_EQ(percent, 55);
    EXPECT_EQ(player->stop_download(), 24);
}

TEST_F(PlayerTest, ControlCallsReachTheSourceWithTheirArgumentsAndResults)
{
    ASSERT_EQ(player->record_play(0, request, range), 0);
    EXPECT_EQ(player->make_key_frame(), 11);
    EXPECT_EQ(player->ptz_control(1, 2, 3, 4, {5, 6}), 12);
    EXPECT_EQ(player->record_getlength(), 18000);
    EXPECT_EQ(player->record_setpos(99), 100);
    EXPECT_EQ(player->record_set_abstime("2020-07-21 10:30:00"), 21);
    std::string when;
    EXPECT_EQ(player->record_get_abstime(&when), 22);
    EXPECT_EQ(when, "2020-07-21 10:11:12");
    int percent = 0;
    EXPECT_EQ(player->download_progress(&percent, 0), 23);
    EXPECT_EQ(player->stop_download(), 24);
    int code = -1;
    std::string text;
    EXPECT_EQ(player->get_last_error(&code, &text), 7);
    EXPECT_EQ(code, 42);
    EXPECT_EQ(text, "fake error");
    // Results the player hides or replaces.
    EXPECT_EQ(player->record_pause(), 0);
    EXPECT_EQ(player->record_resume(), 0);
    EXPECT_EQ(player->record_stop(), 0);
    EXPECT_EQ(player->realstop(), 0);
    EXPECT_EQ(player->record_hold(), 0);

    std::vector<std::string> calls = Calls();
    for (const char* expected : {"make_key_frame", "ptz_control 1 2 3 4 5 6", "record_getlength", "record_setpos 99",
                                 "record_set_abstime 2020-07-21 10:30:00", "record_get_abstime", "download_progress 0",
                                 "stop_download", "get_last_error code_in=0", "record_pause", "record_resume",
                                 "record_stop", "realstop"})
        EXPECT_TRUE(Contains(calls, expected)) << expected;
    EXPECT_FALSE(Contains(calls, "record_getpos"));  // answered by the player itself
}

TEST_F(PlayerTest, WithoutASourceControlCallsFail)
{
    int code = -1;
    std::string text;
    EXPECT_EQ(player->get_last_error(&code, &text), -1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(player->make_key_frame(), -1);
    EXPECT_EQ(player->ptz_control(1, 0, 0, 0, {}), -1);
    EXPECT_EQ(player->record_pause(), -1);
    EXPECT_EQ(player->record_resume(), -1);
    EXPECT_EQ(player->record_getlength(), -1);
    EXPECT_EQ(player->record_setpos(1), -1);
    EXPECT_EQ(player->record_set_abstime("x"), -1);
    std::string when;
    EXPECT_EQ(player->record_get_abstime(&when), -1);
    int percent = 0;
    EXPECT_EQ(player->download_progress(&percent, 0), -1);
    EXPECT_EQ(player->stop_download(), -1);
    // These answer without a source.
    EXPECT_EQ(player->realstop(), 0);
    EXPECT_EQ(player->record_stop(), 0);
    EXPECT_EQ(player->record_getpos(), 0);
    EXPECT_EQ(player->record_hold(), 0);
    EXPECT_EQ(player->set_label("cam", 0), 0);
    int first = -1, second = -1;
    EXPECT_EQ(player->get_frame_counters(&first, &second), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
}

TEST_F(PlayerTest, SpeedStepsStopAtOneEighthAndSixteenAndTheSourceHearsEveryStep)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(player->record_slow(), 0) << i;
    EXPECT_EQ(player->record_slow(), -1);  // no source: only the rule runs

    XComPtr<Ix_CodecStreamPlayer> fast = Create<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    fast->set_stream_strategy(STREAM_STRATEGY_DIRECT);
    fast->set_callback(&sink);
    ASSERT_EQ(fast->record_play(0, request, range), 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(fast->record_fast(), 0) << i;
    EXPECT_EQ(fast->record_fast(), -1);
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c == "record_fast"; }), 5);
    fast.release();
}

TEST_F(PlayerTest, DumpFileOpensOnce)
{
    const std::string path = std::string(MEDIAPIPELINE_TEST_MEDIA) + "/dump_" + std::to_string(getpid()) + ".bin";
    EXPECT_EQ(player->stop_dump(), 0);
    EXPECT_EQ(player->start_dump(path), 0);
    EXPECT_EQ(player->start_dump(path), -1);
    EXPECT_EQ(player->stop_dump(), 0);
    EXPECT_EQ(player->start_dump("/nonexistent-folder/dump.bin"), -1);
    unlink(path.c_str());
}

TEST_F(PlayerTest, LogLinesCarryNoPassword)
{
    request.user_name = "admin";
    request.user_pwd = "Pw-Secret-77";
    request.url = "rtsp://admin:Pw-Secret-77@127.0.0.1:554/live.fail";
    StderrCapture capture;
    player->realdata_play(0, request);
    player->record_play(0, request, range);
    player->start_download(request, range, "/tmp/x.mp4");
    std::string log = capture.finish();
    EXPECT_NE(log.find("realdata_play("), std::string::npos) << log;
    EXPECT_NE(log.find("start_download("), std::string::npos) << log;
    EXPECT_EQ(log.find("Pw-Secret-77"), std::string::npos) << log;
}
