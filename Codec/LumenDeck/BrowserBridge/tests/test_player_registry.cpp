// The player sessions with player doubles and a hand-driven clock: session reuse, sizes,
// frame calls, stops by kind, the idle rules, and calls racing the housekeeping.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "av_player/IdleRules.h"
#include "av_player/PlayerSessions.h"

namespace {

std::atomic<int> g_alive{0};
std::atomic<int> g_destroyed_in_call{0};

// What a player double has seen, whatever its kind; its destructor notes a call that was still
// under way.
class Counters
{
public:
    explicit Counters(int start_result) : start_result_(start_result) { g_alive++; }
    virtual ~Counters()
    {
        if (in_call_ != 0)
            g_destroyed_in_call++;
        g_alive--;
    }

    std::atomic<int> real_stops{0};
    std::atomic<int> record_stops{0};
    std::atomic<int> download_stops{0};
    std::atomic<int> last_size{0};
    std::function<void()> query_gate;
    std::function<void()> play_gate;
    int query_result = 0;

protected:
    const int start_result_;
    std::atomic<int> in_call_{0};
};

// The pictures of a live or a recorded double: each call copies one (of the size asked).
template <class Kind>
class PictureDouble : public Kind, public Counters
{
public:
    explicit PictureDouble(int start_result) : Counters(start_result) {}
    int get_reader_frame(int width, int height, char*, int* seq, int, LentPicture*) override
    {
        in_call_++;
        std::this_thread::yield();
        last_size = width * 10000 + height;
        *seq += 1;
        in_call_--;
        return 1;
    }
    void wait_frame(int, int) override {}
    int real_snap(std::string, std::string, std::vector<unsigned char>* jpeg) override
    {
        jpeg->assign({1, 2, 3});
        return 0;
    }
};

class LiveDouble : public PictureDouble<ILivePlayer>
{
public:
    explicit LiveDouble(int start_result = 0) : PictureDouble(start_result) {}
    void stop() override { ++real_stops; }
    int real_play(StreamOpenParam, std::string*) override
    {
        if (play_gate)
            play_gate();
        return start_result_;
    }
    int real_ptz_control(std::string, int, int, int, int, std::vector<int>) override { return -1; }
};

class RecordDouble : public PictureDouble<IRecordPlayer>
{
public:
    explicit RecordDouble(int start_result = 0) : PictureDouble(start_result) {}
    void stop() override { ++record_stops; }
    int record_query(StreamOpenParam, RecordQueryParam, std::string* sheet, int*) override
    {
        if (query_gate)
            query_gate();
        if (query_result < 0)
            return query_result;
        *sheet = "sheet";
        return 0;
    }
    int record_play(StreamOpenParam, RecordQueryParam, std::string*, int*) override { return start_result_; }
    int record_get_length(std::string, int* length) override { return *length = 3600, 7; }
    // What the double does not implement answers -1.
    int record_pause(std::string) override { return -1; }
    int record_resume(std::string) override { return -1; }
    int record_set_pos(std::string, int) override { return -1; }
    int record_get_pos(std::string, int*) override { return -1; }
    int record_set_abstime(std::string, std::string) override { return -1; }
    int record_get_abstime(std::string, std::string*) override { return -1; }
};

class DownloadDouble : public IDownloadPlayer, public Counters
{
public:
    explicit DownloadDouble(int start_result = 0) : Counters(start_result) {}
    void stop() override { ++download_stops; }
    int download_start(StreamOpenParam, RecordQueryParam, std::string, std::string*, int*) override
    {
        return start_result_;
    }
    int download_status(std::string, int*, int*) override { return -1; }
};

// The session's next picture at the session's own size, as one call: a reader that is not
// started, taken for this picture alone.
int Frame(PlayerSessions& sessions, const std::string& sessid, int* seq, int* width, int* height, char* destination,
          int capacity, int frame_type)
{
    std::unique_ptr<FrameReader> reader = sessions.frames.open_reader(sessid);
    return reader ? reader->next(seq, width, height, destination, capacity, frame_type, nullptr) : kFrameNoSession;
}

// Sessions whose players are doubles that the test can watch.
struct Fixture
{
    uint64_t now_ms = 1000000;
    int start_result = 0;
    std::mutex m;
    std::vector<Counters*> made;   // each kept alive by one extra reference of the test
    std::vector<IAVPlayer*> refs;  // that reference
    std::function<void()> query_gate;
    std::function<void()> play_gate;
    int query_result = 0;
    PlayerSessions sessions{Makers(), [this] { return now_ms; }};

    ~Fixture()
    {
        for (IAVPlayer* p : refs)
            p->release();
    }
    Counters* last() { return made.back(); }

    template <class Double>
    Double* keep(Double* p)
    {
        p->query_gate = query_gate;
        p->query_result = query_result;
        p->play_gate = play_gate;
        p->add_ref();
        std::lock_guard<std::mutex> lock(m);
        made.push_back(p);
        refs.push_back(p);
        return p;
    }
    PlayerSessions::Makers Makers()
    {
        PlayerSessions::Makers makers;
        makers.live = [this](PlayerOwner*) { return keep(new LiveDouble(start_result)); };
        makers.record = [this](PlayerOwner*) { return keep(new RecordDouble(start_result)); };
        makers.download = [this](PlayerOwner*) { return keep(new DownloadDouble(start_result)); };
        return makers;
    }

    std::string play(const std::string& url, int stream = 0, int channel = 1)
    {
        StreamOpenParam r;
        r.protocol = PROTOCOL_RTSP;
        r.url = url;
        r.stream = stream;
        r.channel = channel;
        std::string id;
        int error = 7;
        EXPECT_EQ(sessions.live.real_play(r, &id, &error), 0);
        EXPECT_EQ(error, 0);
        return id;
    }
};

}  // namespace

TEST(PlayerRegistry, SameStreamSharesASessionAnotherStreamGetsItsOwn)
{
    Fixture f;
    std::string a = f.play("rtsp://127.0.0.1/a");
    std::string b = f.play("rtsp://127.0.0.1/a");
    std::string c = f.play("rtsp://127.0.0.1/a", 1);
    std::string d = f.play("rtsp://127.0.0.1/b");
    EXPECT_EQ(a.size(), 36u);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(f.made.size(), 3u);
}

// Every member that names or authenticates the stream takes part in the reuse: a request that
// differs in one of them (a wrong password above all) gets a session of its own.
TEST(PlayerRegistry, ReuseNeedsEveryMemberThatNamesOrAuthenticatesTheStream)
{
    StreamOpenParam base;
    base.protocol = PROTOCOL_RTSP;
    base.ipaddr = "192.0.2.7";
    base.port = 554;
    base.user_name = "operator";
    base.user_pwd = "right";
    base.channel = 1;
    base.stream = 0;
    base.chann_sn = "cam-1";
    base.url = "rtsp://192.0.2.7/live";
    const std::vector<std::pair<const char*, std::function<void(StreamOpenParam&)>>> changes = {
        {"protocol", [](StreamOpenParam& r) { r.protocol = PROTOCOL_RTMP; }},
        {"ipaddr", [](StreamOpenParam& r) { r.ipaddr = "192.0.2.8"; }},
        {"port", [](StreamOpenParam& r) { r.port = 8554; }},
        {"user_name", [](StreamOpenParam& r) { r.user_name = "guest"; }},
        {"user_pwd", [](StreamOpenParam& r) { r.user_pwd = "wrong"; }},
        {"user_pwd longer", [](StreamOpenParam& r) { r.user_pwd = "right2"; }},
        {"channel", [](StreamOpenParam& r) { r.channel = 2; }},
        {"stream", [](StreamOpenParam& r) { r.stream = 1; }},
        {"chann_sn", [](StreamOpenParam& r) { r.chann_sn = "cam-2"; }},
        {"url", [](StreamOpenParam& r) { r.url = "rtsp://192.0.2.7/live2"; }},
    };
    Fixture f;
    std::string first;
    int error = 0;
    ASSERT_EQ(f.sessions.live.real_play(base, &first, &error), 0);
    for (const auto& change : changes)
    {
        StreamOpenParam other = base;
        change.second(other);
        std::string id;
        ASSERT_EQ(f.sessions.live.real_play(other, &id, &error), 0);
        EXPECT_NE(id, first) << change.first;
    }
    // The members that name nothing of the stream do not keep it from being shared.
    StreamOpenParam same = base;
    same.reserved_str17 = "other";
    std::string again;
    ASSERT_EQ(f.sessions.live.real_play(same, &again, &error), 0);
    EXPECT_EQ(again, first);
    EXPECT_EQ(f.made.size(), changes.size() + 1);
}

TEST(PlayerRegistry, OnlyAnActiveLiveSessionWithAPlayerIsReused)
{
    Fixture f;
    std::string a = f.play("rtsp://127.0.0.1/a");
    EXPECT_EQ(f.sessions.live.real_stop(a), 0);
    std::string b = f.play("rtsp://127.0.0.1/a");
    EXPECT_NE(a, b) << "a stopped session is not handed out again";

    // A recorded session of the same stream is not a live session.
    StreamOpenParam r;
    r.url = "rtsp://127.0.0.1/c";
    std::string rec;
    int error = 0;
    ASSERT_EQ(f.sessions.record.record_play(r, RecordQueryParam(), &rec, &error), 0);
    EXPECT_EQ(f.sessions.map.get_session_kind(rec), PLAYER_KIND_RECORD);
    std::string live = f.play("rtsp://127.0.0.1/c", 0, 0);
    EXPECT_NE(live, rec);
    EXPECT_EQ(f.sessions.map.get_session_kind(live), PLAYER_KIND_LIVE);
}

TEST(PlayerRegistry, ReuseRefreshesTheSessionsAccess)
{
    Fixture f;
    std::string a = f.play("rtsp://127.0.0.1/a");
    f.now_ms += 4000;
    EXPECT_EQ(f.play("rtsp://127.0.0.1/a"), a);
    f.now_ms += 4000;  // 8 s after creation, 4 s after the reuse
    f.sessions.housekeeping.pass(f.now_ms);
    PlayerEntry e;
    ASSERT_TRUE(f.sessions.map.entry(a, &e));
    EXPECT_EQ(e.active, 1);
    EXPECT_EQ(f.made[0]->real_stops.load(), 0);
}

TEST(PlayerRegistry, TwoPagesAskingAtOnceShareOneSession)
{
    Fixture f;
    // Both players are inside their start at once, which only works outside the registry's
    // lock; each waits (at most 10 s) until the other has got there too.
    std::mutex m;
    std::condition_variable both;
    int starting = 0;
    f.play_gate = [&] {
        std::unique_lock<std::mutex> lock(m);
        ++starting;
        both.notify_all();
        both.wait_for(lock, std::chrono::seconds(10), [&] { return starting >= 2; });
    };
    std::string a;
    std::thread other([&] { a = f.play("rtsp://127.0.0.1/a"); });
    std::string b = f.play("rtsp://127.0.0.1/a");
    other.join();
    EXPECT_EQ(a, b);
    EXPECT_EQ(f.sessions.map.size(), 1u);
    ASSERT_EQ(f.made.size(), 2u);
    // The player that came second is stopped; the kept one is not.
    EXPECT_EQ(f.made[0]->real_stops.load() + f.made[1]->real_stops.load(), 1);
    EXPECT_EQ(f.sessions.live.real_stop(a), 0);
    EXPECT_EQ(f.made[0]->real_stops.load() + f.made[1]->real_stops.load(), 2);
}

TEST(PlayerRegistry, APlayerThatDoesNotStartIsNotStored)
{
    Fixture f;
    f.start_result = -1;
    StreamOpenParam r;
    r.url = "rtsp://127.0.0.1/a";
    std::string id;
    int error = 0;
    EXPECT_EQ(f.sessions.live.real_play(r, &id, &error), -1);
    EXPECT_NE(error, 0);
    EXPECT_TRUE(id.empty());
    EXPECT_EQ(f.sessions.map.size(), 0u);
}

TEST(PlayerRegistry, ResizeKeepsTheSizesTheFramePortServes)
{
    // Bounded to 0..4000 and rounded down like a frame request's size; a size the frame port
    // has clamped already (0 included) is kept as it is.
    struct Case
    {
        int width, height, expect_width, expect_height;
    } cases[] = {
        {1921, 1081, 1920, 1080}, {5000, 5000, 4000, 4000}, {100000, 100000, 4000, 4000},
        {0, 0, 0, 0},             {-5, -7, 0, 0},           {7, 3, 0, 0},
        {16, 8, 16, 8},           {2147483647, -2147483647 - 1, 4000, 0},
    };
    Fixture f;
    std::string a = f.play("rtsp://127.0.0.1/a");
    for (const Case& c : cases)
    {
        EXPECT_EQ(f.sessions.frames.real_resize(a, c.width, c.height), 0);
        PlayerEntry e;
        ASSERT_TRUE(f.sessions.map.entry(a, &e));
        EXPECT_EQ(e.width, c.expect_width) << c.width;
        EXPECT_EQ(e.height, c.expect_height) << c.height;
    }
    EXPECT_EQ(f.sessions.frames.real_resize("no-such-session", 704, 576), -1);
}

TEST(PlayerRegistry, FrameCapacityIsCheckedForTheFormat)
{
    Fixture f;
    std::string a = f.play("rtsp://127.0.0.1/a");
    ASSERT_EQ(f.sessions.frames.real_resize(a, 4000, 4000), 0);
    const int i420 = 4000 * 4000 * 3 / 2;
    std::vector<char> buffer(i420);
    int seq = 0, w = 0, h = 0;
    EXPECT_EQ(Frame(f.sessions, a, &seq, &w, &h, buffer.data(), i420, 0), 1);
    EXPECT_EQ(w, 4000);
    EXPECT_EQ(h, 4000);
    EXPECT_EQ(f.last()->last_size.load(), 4000 * 10000 + 4000);
    // BGRA of 4000 x 4000 is 64,000,000 bytes: more than the capacity, computed without overflow.
    EXPECT_EQ(Frame(f.sessions, a, &seq, &w, &h, buffer.data(), i420, 1), -2);
    EXPECT_EQ(Frame(f.sessions, a, &seq, &w, &h, buffer.data(), i420 - 1, 0), -2);
    EXPECT_EQ(Frame(f.sessions, "unknown", &seq, &w, &h, buffer.data(), i420, 0), -1);
}

// Each frame connection is served at its own size: another connection's size (which it sets
// at its start) changes nothing for the first; real_resize, the command, sets a size every
// connection follows from then on; a reader that asks for no size of its own (real_frame)
// serves the session's size.
TEST(PlayerRegistry, EachReaderIsServedAtItsOwnSizeUntilTheSessionIsResized)
{
    Fixture f;
    std::string a = f.play("rtsp://127.0.0.1/a");
    std::vector<char> buffer(1920 * 1080 * 3 / 2);
    const int capacity = static_cast<int>(buffer.size());
    std::unique_ptr<FrameReader> first = f.sessions.frames.open_reader(a);
    std::unique_ptr<FrameReader> second = f.sessions.frames.open_reader(a);
    ASSERT_TRUE(first && second);
    int seq = 0, w = 0, h = 0;
    first->start(1921, 1081);
    EXPECT_EQ(first->next(&seq, &w, &h, buffer.data(), capacity, 0, nullptr), 1);
    EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080);  // kept within what real_resize allows
    EXPECT_EQ(f.last()->last_size.load(), 1920 * 10000 + 1080);

    second->start(352, 288);  // another page's frame connection
    int other_seq = 0, ow = 0, oh = 0;
    EXPECT_EQ(second->next(&other_seq, &ow, &oh, buffer.data(), capacity, 0, nullptr), 1);
    EXPECT_EQ(f.last()->last_size.load(), 352 * 10000 + 288);
    EXPECT_EQ(first->next(&seq, &w, &h, buffer.data(), capacity, 0, nullptr), 1);
    EXPECT_EQ(w * 10000 + h, 1920 * 10000 + 1080);
    EXPECT_EQ(f.last()->last_size.load(), 1920 * 10000 + 1080);
    int rw = 0, rh = 0;
    EXPECT_EQ(Frame(f.sessions, a, &seq, &rw, &rh, buffer.data(), capacity, 0), 1);
    EXPECT_EQ(rw * 10000 + rh, 352 * 10000 + 288);

    // The command: both connections follow it, and keep to it.
    EXPECT_EQ(f.sessions.frames.real_resize(a, 704, 576), 0);
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_EQ(first->next(&seq, &w, &h, buffer.data(), capacity, 0, nullptr), 1);
        EXPECT_EQ(w * 10000 + h, 704 * 10000 + 576) << round;
        EXPECT_EQ(second->next(&other_seq, &ow, &oh, buffer.data(), capacity, 0, nullptr), 1);
        EXPECT_EQ(ow * 10000 + oh, 704 * 10000 + 576) << round;
    }

    // The reader's own size is checked against its buffer like the session's.
    std::unique_ptr<FrameReader> third = f.sessions.frames.open_reader(a);
    ASSERT_TRUE(third);
    third->start(1920, 1080);
    int bw = 0, bh = 0;
    EXPECT_EQ(third->next(&seq, &bw, &bh, buffer.data(), capacity - 1, 0, nullptr), -2);
    EXPECT_FALSE(f.sessions.frames.open_reader("unknown")) << "no reader for an unknown session";
}

// A frame connection looks its session up once; the session's stop, or its entry forgotten by
// the housekeeping, still ends it at its next picture.
TEST(PlayerRegistry, AnOpenReaderEndsWhenItsSessionStopsOrIsForgotten)
{
    Fixture f;
    std::string stopped = f.play("rtsp://127.0.0.1/a");
    std::string forgotten = f.play("rtsp://127.0.0.1/b");
    std::vector<std::unique_ptr<FrameReader>> readers;
    for (const std::string& id : {stopped, forgotten})
    {
        readers.push_back(f.sessions.frames.open_reader(id));
        ASSERT_TRUE(readers.back());
        readers.back()->start(16, 8);
    }
    char picture[16 * 8 * 3 / 2];
    int seq = 0, w = 0, h = 0;
    auto next = [&](size_t k) { return readers[k]->next(&seq, &w, &h, picture, sizeof(picture), 0, nullptr); };
    ASSERT_EQ(next(0), kFrameCopied);
    ASSERT_EQ(next(1), kFrameCopied);

    EXPECT_EQ(f.sessions.live.real_stop(stopped), 0);
    EXPECT_EQ(next(0), kFrameNoSession);
    f.now_ms += idle_rules::kEraseAfterMs + 1;
    f.sessions.housekeeping.pass(f.now_ms);
    EXPECT_FALSE(f.sessions.map.entry(forgotten, nullptr));
    EXPECT_EQ(next(1), kFrameNoSession);
    EXPECT_EQ(f.made[1]->real_stops.load(), 1) << "stopped before it was forgotten";
    int length = -1, pos = -1;
    readers[1]->record_values(&length, &pos);
    EXPECT_EQ(length * 1000 + pos, 0);
}

// The chunk header's length and position come from a recorded session's player; every other
// session's chunks carry 0 and 0.
TEST(PlayerRegistry, ReadersTakeRecordValuesOnlyFromARecordedSession)
{
    Fixture f;
    std::string live = f.play("rtsp://127.0.0.1/a");
    std::string rec;
    int error = 0;
    ASSERT_EQ(f.sessions.record.record_play(StreamOpenParam(), RecordQueryParam(), &rec, &error), 0);
    int length = -1, pos = -1;
    f.sessions.frames.open_reader(live)->record_values(&length, &pos);
    EXPECT_EQ(length * 1000 + pos, 0);
    f.sessions.frames.open_reader(rec)->record_values(&length, &pos);
    EXPECT_EQ(length, 3600);
    EXPECT_EQ(pos, 0) << "a position the player does not write stays 0";
}

TEST(PlayerRegistry, StopTwiceAnswersZeroThenMinusOne)
{
    Fixture f;
    std::string a = f.play("rtsp://127.0.0.1/a");
    EXPECT_EQ(f.sessions.live.real_stop(a), 0);
    EXPECT_EQ(f.sessions.live.real_stop(a), -1);
    EXPECT_EQ(f.made[0]->real_stops.load(), 1);
    // The entry stays until the housekeeping forgets it; only its kind still answers.
    EXPECT_EQ(f.sessions.map.get_session_kind(a), PLAYER_KIND_LIVE);
    int seq = 0, w, h;
    char c;
    EXPECT_EQ(Frame(f.sessions, a, &seq, &w, &h, &c, 1, 0), -1);
    std::vector<unsigned char> jpeg;
    EXPECT_EQ(f.sessions.live.real_snap(a, "", &jpeg), -1);
    EXPECT_EQ(f.sessions.live.real_ptz_control(a, 1, 0, 0, 0, {}), -1);
    EXPECT_EQ(f.sessions.frames.real_resize(a, 352, 288), 0);
}

TEST(PlayerRegistry, EveryStopMatchesTheKindOfTheSession)
{
    Fixture f;
    std::string live = f.play("rtsp://127.0.0.1/a");
    StreamOpenParam r;
    std::string rec, dl;
    int error = 0;
    ASSERT_EQ(f.sessions.record.record_play(r, RecordQueryParam(), &rec, &error), 0);
    ASSERT_EQ(f.sessions.download.download_start(r, RecordQueryParam(), "/tmp/x.mp4", &dl, &error), 0);
    Counters* live_player = f.made[0];
    Counters* rec_player = f.made[1];
    Counters* dl_player = f.made[2];

    // real_stop on a recorded session still stops it as a recording.
    EXPECT_EQ(f.sessions.live.real_stop(rec), 0);
    EXPECT_EQ(rec_player->record_stops.load(), 1);
    EXPECT_EQ(rec_player->real_stops.load(), 0);
    EXPECT_EQ(f.sessions.record.record_stop(live), 0);
    EXPECT_EQ(live_player->real_stops.load(), 1);
    EXPECT_EQ(live_player->record_stops.load(), 0);
    EXPECT_EQ(f.sessions.download.download_stop(dl), 0);
    EXPECT_EQ(dl_player->download_stops.load(), 1);
    EXPECT_EQ(f.sessions.download.download_stop(dl), -1);
    EXPECT_EQ(f.sessions.map.get_session_kind(dl), -1);
}

TEST(PlayerRegistry, IdleSessionsAreStoppedThenForgotten)
{
    Fixture f;
    std::string live = f.play("rtsp://127.0.0.1/a");
    StreamOpenParam r;
    std::string rec;
    int error = 0;
    ASSERT_EQ(f.sessions.record.record_play(r, RecordQueryParam(), &rec, &error), 0);
    const uint64_t t0 = f.now_ms;

    f.sessions.housekeeping.pass(t0 + 5000);  // exactly 5 s: kept
    PlayerEntry e;
    ASSERT_TRUE(f.sessions.map.entry(live, &e));
    EXPECT_EQ(e.active, 1);

    f.sessions.housekeeping.pass(t0 + 5001);
    EXPECT_EQ(f.made[0]->real_stops.load(), 1);
    EXPECT_EQ(f.made[1]->record_stops.load(), 1);
    EXPECT_EQ(f.made[1]->real_stops.load(), 0);
    ASSERT_TRUE(f.sessions.map.entry(live, &e));
    EXPECT_EQ(e.active, 0);
    EXPECT_EQ(e.player, nullptr);
    EXPECT_EQ(f.sessions.map.get_session_kind(rec), PLAYER_KIND_RECORD);

    f.sessions.housekeeping.pass(t0 + 30000);  // stopping again changes nothing
    EXPECT_EQ(f.made[0]->real_stops.load(), 1);

    f.sessions.housekeeping.pass(t0 + 60001);
    EXPECT_EQ(f.sessions.map.get_session_kind(live), -1);
    EXPECT_EQ(f.sessions.map.get_session_kind(rec), -1);
    EXPECT_EQ(f.sessions.map.size(), 0u);
}

TEST(PlayerRegistry, AnEntryIsStoppedBeforeItIsErased)
{
    Fixture f;
    std::string live = f.play("rtsp://127.0.0.1/a");
    f.sessions.housekeeping.pass(f.now_ms + 120000);  // the first pass after a long stall
    EXPECT_EQ(f.sessions.map.size(), 0u);
    EXPECT_EQ(f.made[0]->real_stops.load(), 1);
}

TEST(PlayerRegistry, FrameRequestsKeepASessionAlive)
{
    Fixture f;
    std::string live = f.play("rtsp://127.0.0.1/a");
    std::vector<char> buffer(704 * 576 * 3 / 2);
    for (int i = 0; i < 20; ++i)
    {
        f.now_ms += 1000;
        int seq = 0, w, h;
        ASSERT_EQ(Frame(f.sessions, live, &seq, &w, &h, buffer.data(), static_cast<int>(buffer.size()), 0), 1);
        f.sessions.housekeeping.pass(f.now_ms);
    }
    EXPECT_EQ(f.made[0]->real_stops.load(), 0);
}

TEST(PlayerRegistry, ActiveDownloadsAreLeftToTheirPlayer)
{
    Fixture f;
    StreamOpenParam r;
    std::string dl;
    int error = 0;
    ASSERT_EQ(f.sessions.download.download_start(r, RecordQueryParam(), "/tmp/x.mp4", &dl, &error), 0);
    f.sessions.housekeeping.pass(f.now_ms + 70000);
    int status = 0, progress = 0;
    EXPECT_EQ(f.sessions.download.download_status(dl, &status, &progress), 0);
    EXPECT_EQ(f.made[0]->download_stops.load(), 0);
}

TEST(PlayerRegistry, CallsNeverMeetADestroyedPlayer)
{
    g_destroyed_in_call = 0;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> clock_ms{1000000};
    std::mutex ids_mutex;
    std::vector<std::string> ids;
    PlayerSessions::Makers makers;
    makers.live = [](PlayerOwner*) { return new LiveDouble(); };
    PlayerSessions sessions(makers, [&] { return clock_ms.load(); });
    for (int i = 0; i < 8; ++i)
    {
        StreamOpenParam r;
        r.url = "rtsp://127.0.0.1/" + std::to_string(i);
        std::string id;
        int error = 0;
        sessions.live.real_play(r, &id, &error);
        ids.push_back(id);
    }
    auto pick = [&](unsigned k) {
        std::lock_guard<std::mutex> lock(ids_mutex);
        return ids[k % ids.size()];
    };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            std::vector<char> buffer(704 * 576 * 3 / 2);
            unsigned k = static_cast<unsigned>(t);
            while (!done)
            {
                int seq = 0, w, h;
                Frame(sessions, pick(k++), &seq, &w, &h, buffer.data(), static_cast<int>(buffer.size()), 0);
                std::vector<unsigned char> jpeg;
                sessions.live.real_snap(pick(k++), "", &jpeg);
            }
        });
    std::thread stopper([&] {
        unsigned k = 0;
        for (int round = 0; round < 2000; ++round)
        {
            sessions.live.real_stop(pick(k++));
            clock_ms += 700;
            sessions.housekeeping.pass(clock_ms);
            StreamOpenParam r;
            r.url = "rtsp://127.0.0.1/" + std::to_string(round % 8);
            std::string id;
            int error = 0;
            sessions.live.real_play(r, &id, &error);
            std::lock_guard<std::mutex> lock(ids_mutex);
            ids[round % ids.size()] = id;
        }
    });
    stopper.join();
    done = true;
    for (auto& t : readers)
        t.join();
    sessions.housekeeping.pass(clock_ms + 120000);
    EXPECT_EQ(g_destroyed_in_call.load(), 0);
    EXPECT_EQ(sessions.map.size(), 0u);
    EXPECT_EQ(g_alive.load(), 0);
}

TEST(PlayerRegistry, ARecordQueryDoesNotHoldTheRegistry)
{
    Fixture f;
    std::string live = f.play("rtsp://127.0.0.1/a");
    std::promise<void> entered, leave;
    std::shared_future<void> leave_future = leave.get_future().share();
    f.query_gate = [&] {
        entered.set_value();
        leave_future.wait();
    };
    std::string sheet;
    int error = 0;
    std::thread query([&] { f.sessions.record.record_query(StreamOpenParam(), RecordQueryParam(), &sheet, &error); });
    entered.get_future().wait();
    // While the query runs, the other sessions answer.
    auto kind = std::async(std::launch::async, [&] { return f.sessions.map.get_session_kind(live); });
    bool answered = kind.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    leave.set_value();
    query.join();
    ASSERT_TRUE(answered);
    EXPECT_EQ(kind.get(), PLAYER_KIND_LIVE);
    EXPECT_EQ(sheet, "sheet");
    EXPECT_EQ(f.sessions.map.size(), 1u) << "a query makes no entry";
}

TEST(PlayerRegistry, ForwardsResultsOnlyWhereTheyArePassedOn)
{
    Fixture f;
    StreamOpenParam r;
    std::string rec;
    int error = 0;
    ASSERT_EQ(f.sessions.record.record_play(r, RecordQueryParam(), &rec, &error), 0);
    int length = 0;
    EXPECT_EQ(f.sessions.record.record_get_length(rec, &length), 7);
    EXPECT_EQ(length, 3600);
    EXPECT_EQ(f.sessions.record.record_pause(rec), 0);  // the player's -1 is not passed on
    EXPECT_EQ(f.sessions.record.record_check(rec, 12345), 0);
    EXPECT_EQ(f.sessions.record.record_check("unknown", 0), -1);
    std::vector<unsigned char> jpeg;
    EXPECT_EQ(f.sessions.live.real_snap("unknown", "", &jpeg), -1);
}

TEST(PlayerRegistry, ARecordQueryThatFailsIsAnErrorNotAnEmptySheet)
{
    Fixture f;
    f.query_result = -1;
    std::string sheet;
    int error = 0;
    EXPECT_EQ(f.sessions.record.record_query(StreamOpenParam(), RecordQueryParam(), &sheet, &error), -1);
    EXPECT_NE(error, 0);
    EXPECT_EQ(sheet, "");
    f.query_result = 0;
    error = 5;
    EXPECT_EQ(f.sessions.record.record_query(StreamOpenParam(), RecordQueryParam(), &sheet, &error), 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(sheet, "sheet");
}

namespace {

StreamOpenParam Stream(const std::string& url)
{
    StreamOpenParam r;
    r.protocol = PROTOCOL_RTSP;
    r.url = url;
    return r;
}

}  // namespace

TEST(PlayerRegistry, SessionsBeyondTheLimitAreRefusedAndNothingIsStarted)
{
    Fixture f;
    f.sessions.limit.set(2);
    std::string a = f.play("rtsp://127.0.0.1/a");
    f.play("rtsp://127.0.0.1/b");
    std::string id = "untouched";
    int error = 0;
    EXPECT_EQ(f.sessions.live.real_play(Stream("rtsp://127.0.0.1/c"), &id, &error), -1);
    EXPECT_EQ(error, SessionLimit::kErrorSessionLimit);
    error = 0;
    EXPECT_EQ(f.sessions.record.record_play(Stream("rtsp://127.0.0.1/c"), RecordQueryParam(), &id, &error), -1);
    EXPECT_EQ(error, SessionLimit::kErrorSessionLimit);
    error = 0;
    EXPECT_EQ(
        f.sessions.download.download_start(Stream("rtsp://127.0.0.1/c"), RecordQueryParam(), "x.mp4", &id, &error),
        -1);
    EXPECT_EQ(error, SessionLimit::kErrorSessionLimit);
    EXPECT_EQ(id, "untouched");
    EXPECT_EQ(f.made.size(), 2u) << "no player is made past the limit";
    EXPECT_EQ(f.play("rtsp://127.0.0.1/a"), a) << "a playing stream is still shared";
    EXPECT_EQ(f.sessions.limit.playing(), 2);

    // A stop frees a place; so does the idle rule.
    EXPECT_EQ(f.sessions.live.real_stop(a), 0);
    std::string c = f.play("rtsp://127.0.0.1/c");
    EXPECT_EQ(f.made.size(), 3u);
    f.now_ms += idle_rules::kStopAfterMs + 1;
    f.sessions.housekeeping.pass(f.now_ms);
    EXPECT_EQ(f.sessions.limit.playing(), 0);
    f.play("rtsp://127.0.0.1/d");
    f.play("rtsp://127.0.0.1/e");
    EXPECT_EQ(f.made.size(), 5u);
}

TEST(PlayerRegistry, ABurstOfStartsNeverPassesTheLimit)
{
    Fixture f;
    const int kLimit = 4;
    const int kBurst = 200;
    f.sessions.limit.set(kLimit);
    // Every player that starts stays inside its start until the whole burst has been answered,
    // so the places are all taken by sessions that are still starting.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    f.play_gate = [&] {
        std::unique_lock<std::mutex> lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
    };
    std::atomic<int> refused{0};
    std::atomic<int> played{0};
    std::vector<std::thread> pages;
    for (int i = 0; i < kBurst; ++i)
        pages.emplace_back([&, i] {
            std::string id;
            int error = 0;
            f.sessions.live.real_play(Stream("rtsp://127.0.0.1/s" + std::to_string(i)), &id, &error);
            (error == SessionLimit::kErrorSessionLimit ? refused : played)++;
        });
    for (int i = 0; i < 2000 && refused.load() < kBurst - kLimit; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
    }
    cv.notify_all();
    for (std::thread& t : pages)
        t.join();
    EXPECT_EQ(refused.load(), kBurst - kLimit);
    EXPECT_EQ(played.load(), kLimit);
    EXPECT_EQ(f.made.size(), static_cast<size_t>(kLimit));
    EXPECT_EQ(f.sessions.limit.playing(), kLimit);
}

TEST(PlayerRegistry, AStartThatFailsGivesItsPlaceBack)
{
    Fixture f;
    f.sessions.limit.set(1);
    f.start_result = -1;
    std::string id;
    int error = 0;
    EXPECT_EQ(f.sessions.live.real_play(Stream("rtsp://127.0.0.1/a"), &id, &error), -1);
    EXPECT_EQ(error, -1);
    EXPECT_EQ(f.sessions.limit.playing(), 0);
    f.start_result = 0;
    f.play("rtsp://127.0.0.1/a");
    EXPECT_EQ(f.sessions.limit.playing(), 1);
}
