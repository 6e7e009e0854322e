// The frame port's size rules, its handling of a frame source that misbehaves, and the sizes
// that reach the page through the player registry.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <ace/SOCK_Stream.h>

#include "FrameChunkHeader.h"
#include "FrameMemoryBudget.h"
#include "Session_Cmd_Parser_HttpYuv.h"
#include "av_player/FrameGeometry.h"
#include "av_player/PictureOutput.h"
#include "av_player/PictureRing.h"
#include "av_player/PlayerSessions.h"
#include "SocketIo.h"
#include "SocketTestSupport.h"

namespace {

TEST(FramePort, QuerySizesAreClamped)
{
    const struct
    {
        const char* w;
        const char* h;
        int width, height;
    } cases[] = {
        {"1921", "1081", 1920, 1080}, {"5000", "5000", 4000, 4000}, {"0", "0", 16, 8},  {"", "", 16, 8},
        {"7", "3", 0, 0},             {"-1", "-1", 16, 8},          {"abc", "x", 16, 8},
        {"99999999999", "99999999999", 4000, 4000},                 {"17", "9", 16, 8},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Session_Cmd_Parser_HttpYuv::ClampWidth(c.w), c.width) << c.w;
        EXPECT_EQ(Session_Cmd_Parser_HttpYuv::ClampHeight(c.h), c.height) << c.h;
    }
}

TEST(FramePort, PictureBytesIn64BitsAndBounded)
{
    EXPECT_EQ(Session_Cmd_Parser_HttpYuv::PictureBytes(1920, 1080, 0), 1920 * 1080 * 3 / 2);
    EXPECT_EQ(Session_Cmd_Parser_HttpYuv::PictureBytes(704, 576, 1), 704 * 576 * 4);
    EXPECT_EQ(Session_Cmd_Parser_HttpYuv::PictureBytes(4000, 4000, 1), 64000000);
    EXPECT_EQ(Session_Cmd_Parser_HttpYuv::PictureBytes(0, 0, 0), 0);
    EXPECT_EQ(Session_Cmd_Parser_HttpYuv::PictureBytes(4001, 4000, 1), -1);
    EXPECT_EQ(Session_Cmd_Parser_HttpYuv::PictureBytes(INT_MAX, INT_MAX, 0), -1);  // no overflow
    EXPECT_EQ(Session_Cmd_Parser_HttpYuv::PictureBytes(-8, 8, 0), -1);
}

TEST(FramePort, ChunkHeaderLayout)
{
    char h[FrameChunkHeader::kSize];
    std::memset(h, 0x55, sizeof(h));
    FrameChunkHeader::Fill(h, 100, 1920, 1080, 600, 42);
    auto at = [&](int off) {
        int32_t v;
        std::memcpy(&v, h + off, 4);
        return v;
    };
    EXPECT_EQ(at(0), 1124);
    EXPECT_EQ(std::string(h + 8, 15), std::string("ZQ-STREAM-FILE\0", 15));
    EXPECT_EQ(at(184), 1920);
    EXPECT_EQ(at(188), 1080);
    EXPECT_EQ(at(268), 600);
    EXPECT_EQ(at(272), 42);
    int nonzero = 0;
    for (int i = 0; i < FrameChunkHeader::kSize; ++i)
        if (h[i] && !(i < 4 || (i >= 8 && i < 22) || (i >= 184 && i < 192) || (i >= 268 && i < 276)))
            ++nonzero;
    EXPECT_EQ(nonzero, 0);
}

// A source whose every session behaves one fixed way.
class FakeSource : public IFrameSource
{
public:
    enum Mode { kHuge, kLies, kNegative, kLargest };
    explicit FakeSource(Mode m) : mode_(m) {}
    std::unique_ptr<FrameReader> open_reader(const std::string&) override
    {
        return std::unique_ptr<FrameReader>(new Reader(this));
    }
    int calls = 0;

private:
    class Reader : public FrameReader
    {
    public:
        explicit Reader(FakeSource* source) : source_(source) {}
        void start(int, int) override {}
        int next(int* seq, int* w, int* h, char*, int, int, LentPicture*) override
        {
            ++source_->calls;
            switch (source_->mode_)
            {
            case kHuge:  // grew beyond any picture the port serves
                *w = 100000;
                *h = 100000;
                return -2;
            case kLies:  // claims a picture larger than the buffer it was given
                *w = 3000;
                *h = 3000;
                *seq = 1;
                return 1;
            case kNegative:
                *w = -64;
                *h = 32;
                return -2;
            case kLargest:  // grew to the largest picture the port serves
                *w = 4000;
                *h = 4000;
                return -2;
            }
            return -1;
        }
        void wait(int, int) override {}
        void record_values(int* length, int* pos) override { *length = *pos = 0; }

    private:
        FakeSource* source_;
    };

    Mode mode_;
};

// Runs the frame port for `target` against `source` over a socket pair; returns what the
// page received. The port runs on a thread of its own, so it may send more than the pair holds.
std::string Serve(IFrameSource& source, const std::string& target, FrameMemoryBudget* budget = nullptr)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return "(no socket pair)";
    std::string req = "GET " + target + " HTTP/1.1\r\n\r\n";
    if (write(fds[1], req.data(), req.size()) != static_cast<ssize_t>(req.size()))
        return "(write failed)";
    std::thread serving([&] {
        Session_Cmd_Parser_HttpYuv port(&source, budget);
        ACE_SOCK_Stream stream;
        stream.set_handle(fds[0]);
        port.handle(&stream);
        close(fds[0]);
    });
    std::string text = ReadUntilClosed(fds[1], 1000);
    serving.join();
    close(fds[1]);
    return text;
}

TEST(FramePort, SourcesThatMisbehaveEndTheStreamCleanly)
{
    for (FakeSource::Mode mode : {FakeSource::kHuge, FakeSource::kLies, FakeSource::kNegative})
    {
        FakeSource source(mode);
        std::string text = Serve(source, "/lumendeck/real_frames?sessid=x&width=64&height=32");
        EXPECT_EQ(source.calls, 1) << mode;
        // The head only: no chunk of a wrong size went out.
        EXPECT_EQ(text.compare(0, 17, "HTTP/1.1 200 OK\r\n"), 0);
        EXPECT_EQ(text.find("\r\n\r\n") + 4, text.size()) << mode;
    }
}

TEST(FramePort, ReadersBeyondTheMemoryBudgetAreRefused)
{
    const int64_t small = 64 * 32 * 3 / 2 + 2048;  // one 64 x 32 I420 reader's buffer
    struct Case
    {
        int64_t limit;
        FakeSource::Mode mode;
        const char* status;  // the answer's status line
        int calls;           // frame requests the port made
    } cases[] = {
        {small - 1, FakeSource::kLargest, "HTTP/1.1 503 Service Unavailable\r\n", 0},  // refused at once
        {small, FakeSource::kHuge, "HTTP/1.1 200 OK\r\n", 1},      // fits; the head, then a stream that ends
        {small, FakeSource::kLargest, "HTTP/1.1 200 OK\r\n", 1},   // cannot grow to 4000 x 4000: ends
    };
    for (const Case& c : cases)
    {
        FrameMemoryBudget budget(c.limit);
        FakeSource source(c.mode);
        std::string text = Serve(source, "/lumendeck/real_frames?sessid=x&width=64&height=32", &budget);
        EXPECT_EQ(text.compare(0, std::strlen(c.status), c.status), 0) << c.limit << " " << text;
        EXPECT_EQ(source.calls, c.calls) << c.limit;
        // Whatever happened, the connection gave its share back.
        EXPECT_EQ(budget.in_use(), 0) << c.limit;
    }
    FrameMemoryBudget budget(small);
    FakeSource source(FakeSource::kLargest);
    std::string text = Serve(source, "/f?sessid=x&width=64&height=32", &budget);
    EXPECT_EQ(text.find("\r\n\r\n") + 4, text.size()) << "a stream that cannot grow sends no chunk";
}

TEST(FramePort, BudgetSharesAddUpAndGoBack)
{
    FrameMemoryBudget budget(1000);
    {
        FrameMemoryShare a(&budget);
        FrameMemoryShare b(&budget);
        EXPECT_TRUE(a.resize(600));
        EXPECT_FALSE(b.resize(401));
        EXPECT_EQ(b.bytes(), 0);
        EXPECT_TRUE(b.resize(400));
        EXPECT_EQ(budget.in_use(), 1000);
        EXPECT_FALSE(a.resize(601));  // growing beyond keeps the share as it was
        EXPECT_EQ(a.bytes(), 600);
        EXPECT_TRUE(a.resize(100));   // shrinking always works
        EXPECT_EQ(budget.in_use(), 500);
    }
    EXPECT_EQ(budget.in_use(), 0);
    EXPECT_FALSE(budget.reserve(-1));
}

// With the address space nearly used up, neither the first buffer nor a larger one can be
// had: the stream ends (the head alone, or nothing) and the process goes on.
void RunWithoutMemory()
{
    long pages = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f || std::fscanf(f, "%ld", &pages) != 1)
        _exit(10);
    std::fclose(f);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (32 << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0)
        _exit(11);
    FakeSource never_asked(FakeSource::kLargest);
    std::string first = Serve(never_asked, "/f?sessid=x&width=4000&height=4000&frame_type=1");
    if (!first.empty() || never_asked.calls != 0)
        _exit(12);  // no buffer, so not even the head
    FakeSource grows(FakeSource::kLargest);
    std::string grown = Serve(grows, "/f?sessid=x&width=64&height=32&frame_type=1");
    if (grows.calls != 1 || grown.find("\r\n\r\n") + 4 != grown.size())
        _exit(13);
    _exit(0);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LUMENDECK_SANITIZED 1
#endif

TEST(FramePortDeathTest, AFailedAllocationEndsTheStreamCleanly)
{
#ifdef LUMENDECK_SANITIZED
    // A sanitizer's shadow memory cannot live under an address-space limit.
    GTEST_SKIP() << "no RLIMIT_AS under a sanitizer";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunWithoutMemory(), ::testing::ExitedWithCode(0), "could not be allocated");
}

// A live player for the frame port's tests: keeps its session id; has no snapshot or PTZ.
class FramePlayer : public ILivePlayer
{
public:
    explicit FramePlayer(PlayerOwner* owner) : owner_(owner) {}
    void stop() override {}
    int real_play(StreamOpenParam, std::string* sessid) override
    {
        sessid_ = *sessid;
        return 0;
    }
    void wait_frame(int, int timeout_ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(timeout_ms)); }
    int real_snap(std::string, std::string, std::vector<unsigned char>*) override { return -1; }
    int real_ptz_control(std::string, int, int, int, int, std::vector<int>) override { return 0; }

protected:
    // Stops its own session, which ends the frame stream.
    void end_session() { owner_->real_stop(sessid_); }

private:
    PlayerOwner* owner_;
    std::string sessid_;
};

// Sessions whose live players are made by `make`.
PlayerSessions::Makers LiveMakers(std::function<ILivePlayer*(PlayerOwner*)> make)
{
    PlayerSessions::Makers makers;
    makers.live = std::move(make);
    return makers;
}

// A player that serves `kPictures` pictures (bytes of 'p', as many as the size asks for) and
// then stops its own session, which ends the frame stream.
class CountedPictures : public FramePlayer
{
public:
    enum { kPictures = 3 };
    explicit CountedPictures(PlayerOwner* owner) : FramePlayer(owner) {}
    int get_reader_frame(int width, int height, char* destination, int* seq, int frame_type, LentPicture*) override
    {
        if (*seq >= kPictures)
        {
            end_session();
            return kFrameNoPicture;
        }
        std::memset(destination, 'p', static_cast<size_t>(frame_geometry::PictureBytes(width, height, frame_type)));
        *seq += 1;
        return kFrameCopied;
    }
};

// The chunks of a frame stream: each one's header fields and picture length.
struct Chunk
{
    int32_t chunk_size, width, height;
    size_t picture_bytes;
    bool picture_is_ours;
};

std::vector<Chunk> ChunksOf(const std::string& text)
{
    std::vector<Chunk> chunks;
    size_t at = text.find("\r\n\r\n");
    if (at == std::string::npos)
        return chunks;
    at += 4;
    while (at < text.size())
    {
        size_t line_end = text.find("\r\n", at);
        if (line_end == std::string::npos)
            break;
        const size_t length = std::stoul(text.substr(at, line_end - at), nullptr, 16);
        const size_t data = line_end + 2;
        if (length < FrameChunkHeader::kSize || data + length + 2 > text.size())
            break;
        auto field = [&](int offset) {
            int32_t v;
            std::memcpy(&v, text.data() + data + offset, sizeof(v));
            return v;
        };
        Chunk c;
        c.chunk_size = field(FrameChunkHeader::kChunkSizeOffset);
        c.width = field(FrameChunkHeader::kWidthOffset);
        c.height = field(FrameChunkHeader::kHeightOffset);
        c.picture_bytes = length - FrameChunkHeader::kSize;
        c.picture_is_ours = text.compare(data + FrameChunkHeader::kSize, c.picture_bytes,
                                         std::string(c.picture_bytes, 'p')) == 0;
        chunks.push_back(c);
        at = data + length + 2;
    }
    return chunks;
}

// The frame port's clamp and the registry's bound, one after the other: what a page asks for
// is what it gets, also where the frame port's rule gives a picture 0 wide.
TEST(FramePort, RequestedSizesReachThePageThroughTheRegistry)
{
    const struct
    {
        const char* query;
        int width, height;
    } cases[] = {
        {"&width=7&height=3", 0, 0},         {"&width=1&height=100", 0, 100}, {"", 16, 8},
        {"&width=17&height=9", 16, 8},        {"&width=0&height=0", 16, 8},    {"&width=-3&height=-3", 16, 8},
        {"&width=1921&height=1081", 1920, 1080}, {"&width=5000&height=2&frame_type=1", 4000, 0},
    };
    for (const auto& c : cases)
    {
        PlayerSessions sessions(LiveMakers([](PlayerOwner* owner) { return new CountedPictures(owner); }));
        StreamOpenParam request;
        request.url = "rtsp://127.0.0.1/a";
        std::string sessid;
        int error = 0;
        ASSERT_EQ(sessions.live.real_play(request, &sessid, &error), 0);

        std::vector<Chunk> chunks =
            ChunksOf(Serve(sessions.frames, "/lumendeck/real_frames?sessid=" + sessid + c.query));
        ASSERT_EQ(chunks.size(), static_cast<size_t>(CountedPictures::kPictures)) << c.query;
        const int frame_type = std::strstr(c.query, "frame_type=1") ? 1 : 0;
        const size_t picture = static_cast<size_t>(frame_geometry::PictureBytes(c.width, c.height, frame_type));
        for (const Chunk& chunk : chunks)
        {
            EXPECT_EQ(chunk.width, c.width) << c.query;
            EXPECT_EQ(chunk.height, c.height) << c.query;
            EXPECT_EQ(chunk.picture_bytes, picture) << c.query;
            EXPECT_EQ(chunk.chunk_size, static_cast<int32_t>(FrameChunkHeader::kSize + picture)) << c.query;
            EXPECT_TRUE(chunk.picture_is_ours) << c.query;
        }
    }
}

// The bytes of picture n of RingPictures, packed.
std::vector<uint8_t> RingPictureBytes(int n, int width, int height)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(width) * height * 3 / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + n * 31);
    return bytes;
}

// A player with three I420 pictures in a ring, each of its own bytes, handed out by reference
// or copied; it then stops its own session, which ends the frame stream. The pictures lie in
// one packed buffer each, or, as a decoder leaves them, with every row padded to a wider stride
// (the padding 0xEE).
class RingPictures : public FramePlayer
{
public:
    enum
    {
        kPictures = 3,
        kWidth = 64,
        kHeight = 32,
        kPadding = 48
    };
    RingPictures(PlayerOwner* owner, bool share, bool padded) : FramePlayer(owner), share_(share)
    {
        for (int n = 0; n < kPictures; ++n)
        {
            std::vector<uint8_t> packed = RingPictureBytes(n, kWidth, kHeight);
            PictureInfo info{kWidth, kHeight, 1, 0, 25, 0};
            if (!padded)
            {
                ring_.store(LentPicture::OfPacked(std::make_shared<std::vector<uint8_t>>(packed), info));
                continue;
            }
            const int strides[3] = {kWidth + kPadding, kWidth / 2 + kPadding / 2, kWidth / 2 + kPadding / 2};
            const int rows[3] = {kHeight, kHeight / 2, kHeight / 2};
            auto frame = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(strides[0] * rows[0] +
                                                                                    strides[1] * rows[1] * 2),
                                                                0xEE);
            const uint8_t* planes[3];
            const uint8_t* from = packed.data();
            uint8_t* to = frame->data();
            for (int i = 0; i < 3; ++i)
            {
                planes[i] = to;
                const int row_bytes = i == 0 ? kWidth : kWidth / 2;
                for (int row = 0; row < rows[i]; ++row, from += row_bytes)
                    std::memcpy(to + row * strides[i], from, static_cast<size_t>(row_bytes));
                to += strides[i] * rows[i];
            }
            ring_.store(LentPicture(planes, strides, info, frame));
        }
    }
    int get_reader_frame(int width, int height, char* destination, int* seq, int frame_type,
                         LentPicture* shared) override
    {
        if (*seq >= kPictures)
        {
            end_session();
            return kFrameNoPicture;
        }
        int r = picture_output::CopyNext(ring_, nullptr, width, height, frame_type, destination, seq, "test",
                                         share_ ? shared : nullptr);
        if (shared && *shared)
            ++shared_pictures;
        return r;
    }
    int shared_pictures = 0;

private:
    bool share_;
    PictureRing ring_{5};
};

// A picture sent from where the ring keeps it (header and the picture's planes gathered into one
// write, or the picture packed behind the header first when its decoder padded its rows) puts
// the very bytes on the wire that the copy into the frame buffer did: every picture's rows
// packed, without the padding.
TEST(FramePort, SharedPicturesGoOutByteForByteAsCopiedOnes)
{
    const struct
    {
        bool share, padded;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    std::string wire[4];
    for (int c = 0; c < 4; ++c)
    {
        RingPictures* player = nullptr;
        PlayerSessions sessions(LiveMakers([&](PlayerOwner* owner) {
            player = new RingPictures(owner, cases[c].share, cases[c].padded);
            player->add_ref();
            return player;
        }));
        StreamOpenParam request;
        request.url = "rtsp://127.0.0.1/a";
        std::string sessid;
        int error = 0;
        ASSERT_EQ(sessions.live.real_play(request, &sessid, &error), 0);
        wire[c] = Serve(sessions.frames, "/lumendeck/real_frames?sessid=" + sessid + "&width=64&height=32");
        EXPECT_EQ(player->shared_pictures, cases[c].share ? int(RingPictures::kPictures) : 0) << c;
        player->release();
    }
    const size_t picture = 64 * 32 * 3 / 2;
    const size_t chunk = 6 + FrameChunkHeader::kSize + picture + 2;  // "1000\r\n", data, CR LF
    const size_t body = wire[0].find("\r\n\r\n") + 4;
    ASSERT_EQ(wire[0].size() - body, RingPictures::kPictures * chunk);
    for (int n = 0; n < RingPictures::kPictures; ++n)
    {
        const std::vector<uint8_t> want = RingPictureBytes(n, 64, 32);
        EXPECT_EQ(wire[0].compare(body + n * chunk + 6 + FrameChunkHeader::kSize, picture,
                                  std::string(want.begin(), want.end())),
                  0)
            << "picture " << n;
    }
    // The replies may be a second apart: their Date headers are not part of the comparison.
    for (std::string& w : wire)
    {
        const size_t date = w.find("\r\nDate: ");
        if (date != std::string::npos)
            w.erase(date, w.find("\r\n", date + 2) - date);
    }
    for (int c = 1; c < 4; ++c)
        EXPECT_EQ(wire[0], wire[c]) << "shared " << cases[c].share << ", padded " << cases[c].padded;
}

}  // namespace
