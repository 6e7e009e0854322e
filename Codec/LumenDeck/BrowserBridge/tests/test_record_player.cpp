// The recorded player against pipeline doubles: routing of the range, pacing, the key-frame
// gate, pause and resume, seeks and absolute times, position and time of day from the packet
// stamps, the end of the session; and the day sheet of a record query.
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PipelineDoubles.h"
#include "av_player/AVPlayerRecord.h"
#include "av_player/RecordDaySheet.h"

namespace {

class Owner : public PlayerOwner
{
public:
    std::atomic<int> record_stops{0};
    int real_stop(std::string) override { return -1; }
    int record_stop(std::string) override { return ++record_stops, 0; }
    int download_stop(std::string) override { return -1; }
};

// Answers a fixed list, or fails with `result`.
class QueryDouble : public RecordQueryClient
{
public:
    QueryDouble(int result, std::vector<RecordFileInfo> records) : result_(result), records_(std::move(records)) {}
    int query_record(const StreamOpenParam&, const RecordQueryParam&, std::vector<RecordFileInfo>* found) override
    {
        if (result_ >= 0)
            found->insert(found->end(), records_.begin(), records_.end());
        return result_;
    }

private:
    int result_;
    std::vector<RecordFileInfo> records_;
};

RecordFileInfo Recording(const std::string& start, const std::string& end)
{
    RecordFileInfo r;
    r.start_time = start;
    r.end_time = end;
    return r;
}

FrameInfo Info(int frame_type, int64_t timestamp = 0)
{
    FrameInfo info{};
    info.frame_type = static_cast<int16_t>(frame_type);
    info.frame_rate = 25;
    info.timestamp = timestamp;
    return info;
}

void Push(AVPlayerRecord* player, int frame_type, int64_t timestamp = 0, char first_byte = 1)
{
    std::vector<char> bytes(16, first_byte);
    FrameInfo info = Info(frame_type, timestamp);
    player->realdata_callback(kSinkKindStream, frame_type == kFrameNoData ? nullptr : bytes.data(),
                              frame_type == kFrameNoData ? 0 : 16, &info);
}

const char* const kStart = "2024-05-01 10:00:00";

struct Running
{
    doubles::Factory factory;
    Owner owner;
    std::atomic<bool> gone{false};
    AVPlayerRecord* player;

    explicit Running(int no_picture_ms = 8000, int pace_ms = 1, int play_result = 0)
    {
        factory.record.play_result = play_result;
        AVPlayerRecord::Timings t;
        t.no_picture_ms = no_picture_ms;
        t.end_wait_ms = 10;
        t.pace_ms = pace_ms;
        player = new doubles::Watched<AVPlayerRecord>(&gone, &factory, &owner, nullptr, t);
        StreamOpenParam request;
        request.protocol = PROTOCOL_ICE_SESSION;
        request.ipaddr = "127.0.0.1";
        request.port = 10001;
        RecordQueryParam condition;
        condition.start_time = kStart;
        condition.end_time = "2024-05-01 11:00:00";
        std::string sessid = "rec-1";
        EXPECT_EQ(player->record_play(request, condition, &sessid, nullptr), 0);
        auto& r = factory.record;
        EXPECT_TRUE(r.wait([&] { return r.record_plays == 1; }));
    }
    bool wait_ended(int ms = 10000)
    {
        return factory.record.wait(
            [this] { return owner.record_stops.load() > 0 && factory.record.stream_released; }, ms);
    }
    // Waits until the decoder has had `n` packets.
    bool wait_inputs(int n) { return factory.record.wait([&] { return factory.record.inputs >= n; }); }
    std::vector<std::string> controls()
    {
        std::lock_guard<std::mutex> lock(factory.record.m);
        return factory.record.controls;
    }
    ~Running()
    {
        player->record_stop("");
        wait_ended();
        player->release();
        // The thread's reference goes in close(), just after the stream is released.
        factory.record.wait([this] { return gone.load(); });
    }
};

int64_t StartMs()
{
    return record_times::ParseTimeText(kStart) * 1000;
}

}  // namespace

TEST(RecordPlayer, PlaysTheRangeThroughTheStreamPlayerRoutedLikeEveryStream)
{
    Running run;
    auto& r = run.factory.record;
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.strategy, STREAM_STRATEGY_ALL);
    EXPECT_EQ(r.request.port, 10001);
    EXPECT_EQ(r.condition.start_time, kStart);
    EXPECT_EQ(r.sink, static_cast<ICodecSink*>(run.player));
}

TEST(RecordPlayer, TheSourceIsHeldToTwentyFivePacketsASecond)
{
    Running run(8000, 40);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        Push(run.player, i == 0 ? kFrameKey : kFrameOther);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    EXPECT_TRUE(run.wait_inputs(10));
}

TEST(RecordPlayer, OtherFramesBeforeTheFirstKeyFrameAreDropped)
{
    Running run;
    StreamHeader1 h = StreamHeader1::Make(kWireCodecHevc, 64, 32);
    FrameInfo info = Info(0);
    run.player->realdata_callback(kSinkKindStream, h.data(), StreamHeader1::kSize, &info);
    Push(run.player, kFrameOther);
    Push(run.player, kFrameOther);
    Push(run.player, kFrameKey);
    Push(run.player, kFrameOther);
    ASSERT_TRUE(run.wait_inputs(3));
    auto& r = run.factory.record;
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.input_types, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(r.codec, kWireCodecHevc);
}

TEST(RecordPlayer, SeeksWaitForTheNextPacketAndTheLastOneWins)
{
    Running run;
    Push(run.player, kFrameKey);
    ASSERT_TRUE(run.wait_inputs(1));
    run.player->record_set_pos("", 1000);
    run.player->record_set_pos("", 2000);
    run.player->record_set_abstime("", "2024-05-01 10:30:00");
    // Nothing counts the thread's passes without a packet; this gives it about five.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(run.controls().empty()) << "nothing is sent before a packet is taken";
    Push(run.player, kFrameOther);
    ASSERT_TRUE(run.wait_inputs(2));
    EXPECT_EQ(run.controls(), (std::vector<std::string>{"abstime:2024-05-01 10:30:00", "setpos:2000"}));
}

TEST(RecordPlayer, PauseAndResumeReachTheStreamPlayerOnceEach)
{
    Running run;
    Push(run.player, kFrameKey);
    ASSERT_TRUE(run.wait_inputs(1));
    run.player->record_pause("");
    auto& r = run.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.controls.size() == 1; }));
    // Several pause passes; nothing counts them but the log line of the resume.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    run.player->record_resume("");
    ASSERT_TRUE(r.wait([&] { return r.controls.size() == 2; }));
    EXPECT_EQ(run.controls(), (std::vector<std::string>{"pause", "resume"}));
}

TEST(RecordPlayer, KeepAlivesWhilePausedRepeatTheFrozenPicture)
{
    Running run;
    Push(run.player, kFrameKey, 0, 42);
    ASSERT_TRUE(run.wait_inputs(1));
    auto& r = run.factory.record;
    // The picture is in the ring once the decoder's callback has returned.
    ASSERT_TRUE(r.wait([&] { return r.decoded >= 1; }));
    run.player->record_pause("");
    const int before = run.player->frame_count();
    for (int i = 0; i < 3; ++i)
        Push(run.player, kFrameNoData);
    EXPECT_EQ(run.player->frame_count(), before + 3);
    EXPECT_EQ(run.player->queued_packets(), 0u);
    std::vector<char> out(64 * 32 * 3 / 2);
    int seq = before;
    ASSERT_EQ(run.player->get_frame(64, 32, out.data(), &seq, 0), 1);
    EXPECT_EQ(out[0], 42);
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.inputs, 1) << "keep-alives are never decoded";
}

TEST(RecordPlayer, ResumingAfterALongPauseDoesNotEndTheSession)
{
    Running run(300);
    Push(run.player, kFrameKey);
    ASSERT_TRUE(run.wait_inputs(1));
    run.player->record_pause("");
    auto& r = run.factory.record;
    ASSERT_TRUE(r.wait([&] { return r.controls.size() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // well past the no-picture rule
    EXPECT_EQ(run.owner.record_stops.load(), 0) << "a paused session waits";
    run.player->record_resume("");
    ASSERT_TRUE(r.wait([&] { return r.controls.size() == 2; }));
    Push(run.player, kFrameOther);
    ASSERT_TRUE(run.wait_inputs(2));
    EXPECT_EQ(run.owner.record_stops.load(), 0);
    ASSERT_TRUE(run.wait_ended()) << "the rule holds again once pictures stop";
}

TEST(RecordPlayer, PositionAndTimeOfDayComeFromThePacketStamps)
{
    Running run;
    std::string abstime = "unset";
    run.player->record_get_abstime("", &abstime);
    EXPECT_EQ(abstime, "") << "no time before the first packet";

    struct Case
    {
        int64_t timestamp;
        int position;
        const char* abstime;
    } cases[] = {
        {StartMs() + 5000, 5000, "2024-05-01 10:00:05"},  // a server that stamps wall-clock times
        {StartMs() + 61040, 61040, "2024-05-01 10:01:01"},
        {StartMs() - 3000, 0, "2024-05-01 09:59:57"},     // before the range: position 0
        {7000, 7000, "2024-05-01 10:00:07"},              // a source that stamps from 0
    };
    int n = 0;
    for (const Case& c : cases)
    {
        Push(run.player, n == 0 ? kFrameKey : kFrameOther, c.timestamp);
        ASSERT_TRUE(run.wait_inputs(++n));
        int pos = -1;
        run.player->record_get_pos("", &pos);
        EXPECT_EQ(pos, c.position) << c.timestamp;
        run.player->record_get_abstime("", &abstime);
        EXPECT_EQ(abstime, c.abstime) << c.timestamp;
    }
}

TEST(RecordPlayer, LengthIsAskedEveryTenDecodedPackets)
{
    Running run;
    for (int i = 0; i < 25; ++i)
        Push(run.player, i == 0 ? kFrameKey : kFrameOther);
    ASSERT_TRUE(run.wait_inputs(25));
    int length = 0;
    run.player->record_get_length("", &length);
    EXPECT_EQ(length, 60000);
    auto& r = run.factory.record;
    std::lock_guard<std::mutex> lock(r.m);
    EXPECT_EQ(r.length_calls, 3);  // before packets 1, 11 and 21
}

TEST(RecordPlayer, NoPictureEndsTheSessionThroughItsRegistry)
{
    Running run(300);
    ASSERT_TRUE(run.wait_ended());
    EXPECT_EQ(run.owner.record_stops.load(), 1);
}

TEST(RecordPlayer, ARefusedRangeEndsTheSessionAtOnce)
{
    const auto started = std::chrono::steady_clock::now();
    Running run(8000, 1, -1);
    ASSERT_TRUE(run.wait_ended(4000));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
    EXPECT_EQ(run.owner.record_stops.load(), 1);
}

TEST(RecordTimes, TimeTexts)
{
    const int64_t base = record_times::ParseTimeText("2024-05-01 10:00:00");
    ASSERT_GT(base, 0);
    struct Case
    {
        const char* text;
        int64_t offset;  // from base; -1: refused
    } cases[] = {
        {"2024-05-01 10:00:01", 1},      {"2024-05-01T10:00:02", 2}, {"2024-05-01   10:01:00", 60},
        {"2024-05-01 T 10:00:03", 3},    {"2024-05-01 10:00", -1},   {"2024-05-01", -1},
        {"", -1},                        {"garbage", -1},            {"2024-05-01x10:00:00", -1},
    };
    for (const Case& c : cases)
    {
        int64_t t = record_times::ParseTimeText(c.text);
        EXPECT_EQ(t, c.offset < 0 ? -1 : base + c.offset) << c.text;
    }
    EXPECT_EQ(record_times::FormatLocalTime(base + 3661), "2024-05-01 11:01:01");
}

TEST(RecordTimes, DaySheetSlots)
{
    struct Case
    {
        std::vector<RecordFileInfo> records;
        const char* begins;  // the sheet's first characters
        int ones;            // "1"s in the whole sheet
    } cases[] = {
        {{Recording("2024-05-01 00:00:00", "2024-05-01 00:10:00")}, "10", 1},
        {{Recording("2024-05-01 00:05:00", "2024-05-01 00:15:00")}, "10", 1},  // start counts, end does not
        {{Recording("2024-05-01 00:05:01", "2024-05-01 00:15:01")}, "01", 1},
        {{Recording("2024-05-01 10:00:00", "2024-05-01 11:00:00")}, "00", 6},
        {{Recording("2024-04-30 23:00:00", "2024-05-02 01:00:00")}, "11", 144},
        {{Recording("2024-05-01 00:00:00", "2024-05-01 00:10:00"), Recording("2024-05-01 23:50:00", "2024-05-02 00:00:00")}, "10", 2},
        {{}, "00", 0},
    };
    RecordQueryParam condition;
    condition.start_time = "2024-05-01 00:00:00";
    condition.end_time = "2024-05-01 23:59:59";
    for (const Case& c : cases)
    {
        std::string sheet;
        ASSERT_EQ(record_times::BuildDaySheet(condition, c.records, &sheet), 0);
        ASSERT_EQ(sheet.size(), 144u);
        EXPECT_EQ(sheet.substr(0, 2), c.begins);
        EXPECT_EQ(std::count(sheet.begin(), sheet.end(), '1'), c.ones) << sheet;
    }
    // A date of ten characters is too short; the same date and a blank is accepted.
    std::string sheet = "kept";
    condition.start_time = "2024-05-01";
    EXPECT_EQ(record_times::BuildDaySheet(condition, {}, &sheet), -1);
    EXPECT_EQ(sheet, "kept");
    condition.start_time = "2024-05-01 ";
    EXPECT_EQ(record_times::BuildDaySheet(condition, {}, &sheet), 0);
}

TEST(RecordPlayer, ARecordQueryAnswersTheSheetOrTheFailure)
{
    doubles::Factory factory;
    RecordQueryParam condition;
    condition.start_time = "2024-05-01 00:00:00";
    condition.end_time = "2024-05-01 23:59:59";
    struct Case
    {
        int result;
        int expected;
        size_t sheet_size;
    } cases[] = {{0, 0, 144 + 4}, {-1, -1, 4}, {-3, -3, 4}};
    for (const Case& c : cases)
    {
        auto* player = new AVPlayerRecord(&factory, nullptr, [&] {
            return std::unique_ptr<RecordQueryClient>(
                new QueryDouble(c.result, {Recording("2024-05-01 00:00:00", "2024-05-01 01:00:00")}));
        });
        std::string sheet = "kept";
        EXPECT_EQ(player->record_query(StreamOpenParam(), condition, &sheet, nullptr), c.expected);
        EXPECT_EQ(sheet.size(), c.sheet_size);
        if (c.result == 0)
        {
            EXPECT_EQ(sheet.substr(4, 7), "1111110");
        }
        player->release();
    }
}

TEST(RecordTimes, PlaybackHelpersStayInRangeForAnyStamp)
{
    // Found by the fuzz target: a range start whose milliseconds overflow.
    EXPECT_EQ(record_times::PlaybackPositionMs(INT64_C(3257283613075058992), INT64_C(3257283613075058992)), 0);
    EXPECT_EQ(record_times::PlaybackPositionMs(INT64_MAX, 0), INT32_MAX);
    EXPECT_EQ(record_times::PlaybackPositionMs(-5, 0), 0);
    EXPECT_EQ(record_times::PlaybackSeconds(1000, INT64_MAX), -1);
    EXPECT_EQ(record_times::PlaybackSeconds(5000, -1), -1);
    EXPECT_EQ(record_times::PlaybackSeconds(record_times::kWallClockFromMs + 2500, -1),
              record_times::kWallClockFromMs / 1000 + 2);
}
