// The frame port's size rules and its handling of a frame source that misbehaves.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sys/resource.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>

#include <ace/SOCK_Stream.h>

#include "FrameChunkHeader.h"
#include "Session_Cmd_Parser_HttpYuv.h"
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
    int get_session_kind(std::string) override { return 1; }
    int real_resize(std::string, int, int) override { return 0; }
    int real_frame(std::string, int* seq, int* w, int* h, char*, int, int) override
    {
        ++calls;
        switch (mode_)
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
    int record_get_length(std::string, int*) override { return -1; }
    int record_get_pos(std::string, int*) override { return -1; }
    int calls = 0;

private:
    Mode mode_;
};

// Runs the frame port for `target` against `source` over a socket pair; returns what the
// page received.
std::string Serve(IFrameSource& source, const std::string& target)
{
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return "(no socket pair)";
    std::string req = "GET " + target + " HTTP/1.1\r\n\r\n";
    if (write(fds[1], req.data(), req.size()) != static_cast<ssize_t>(req.size()))
        return "(write failed)";
    Session_Cmd_Parser_HttpYuv port(&source);
    ACE_SOCK_Stream stream;
    stream.set_handle(fds[0]);
    port.handle(&stream);
    close(fds[0]);
    std::string text = ReadUntilClosed(fds[1], 1000);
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

}  // namespace
