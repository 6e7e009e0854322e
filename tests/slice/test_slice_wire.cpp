// C++ client against slice_test_server over TCP: byte strings in the system's code page (GBK,
// not valid UTF-8) and embedded NULs cross unchanged in both directions, and packets come
// back through a StreamCallback servant over the caller's own connection.
#include <gtest/gtest.h>

#include <Ice/Ice.h>
#include <IceUtil/UUID.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Utils/SliceConverters.h"

// Declared outside the unnamed namespace so that it refers to the C library's variable; the child
// inherits this environment.
extern char** environ;

namespace
{

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // With a signed char, 0xC9 would be negative and index before the digits; unsigned it gives
    // "c9".
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The test server as a child process, stopped with SIGTERM at the end.
class ServerProcess
{
public:
    // Blocks until the child prints its first line or closes its output. A line such as "READY
    // 40123" sets the port to 40123; a failure on the way leaves it at 0, which SetUp checks.
    ServerProcess()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const char* argv[] = {SLICE_TEST_SERVER, "--exit-after-s", "60", nullptr};
        if (posix_spawn(&pid_, SLICE_TEST_SERVER, &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // The parent gives up its write end before reading; otherwise fgets would wait forever on
        // a child that died without printing.
        close(fds[1]);
        out_ = fdopen(fds[0], "r");
        char line[128];
        if (out_ && std::fgets(line, sizeof(line), out_))
            std::sscanf(line, "READY %d", &port_);
    }
    ~ServerProcess()
    {
        // The test for a positive pid matters: kill with -1 would signal every process the user
        // may signal.
        if (pid_ > 0)
        {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
        if (out_)
            std::fclose(out_);
    }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    int port_ = 0;
};

class Collector : public N::StreamCallback
{
public:
    // Runs on an Ice thread while the test waits. Both vectors grow under one lock, so entry i of
    // types_ belongs to packet i.
    Ice::Int realdata(const std::string&, Ice::Int kind, Ice::Int rate, Ice::Int type, const N::ByteSeq& data,
                      Ice::Long timestamp, const Ice::Current&) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back(data);
        types_.push_back(type);
        cond_.notify_all();
        return 0;
    }
    bool wait_for(size_t n)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers packets that came before the wait and spurious wake-ups; the result
        // is false if ten seconds pass first.
        return cond_.wait_for(lock, std::chrono::seconds(10), [&] { return packets_.size() >= n; });
    }
    std::vector<N::ByteSeq> packets_;
    std::vector<int> types_;

private:
    std::mutex mutex_;
    std::condition_variable cond_;
};
typedef IceUtil::Handle<Collector> CollectorPtr;

class SliceWire : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server_ = new ServerProcess;
        Ice::InitializationData init;
        init.properties = Ice::createProperties();
        // In milliseconds, and set before initialize: a call that gets no answer throws after 15
        // seconds instead of hanging the run.
        init.properties->setProperty("Ice.Default.InvocationTimeout", "15000");
        communicator_ = Ice::initialize(init);
    }
    static void TearDownTestSuite()
    {
        communicator_->destroy();
        communicator_ = 0;
        delete server_;
    }
    N::SessionVideoV2Prx proxy()
    {
        // uncheckedCast makes no remote call, so a connection is first needed when the proxy is
        // used.
        return N::SessionVideoV2Prx::uncheckedCast(communicator_->stringToProxy(
            "sess_video_v2:tcp -h 127.0.0.1 -p " + std::to_string(server_->port())));
    }
    void SetUp() override { ASSERT_GT(server_->port(), 0) << "test server did not start"; }

    static ServerProcess* server_;
    static Ice::CommunicatorPtr communicator_;
};
ServerProcess* SliceWire::server_ = nullptr;
Ice::CommunicatorPtr SliceWire::communicator_;

TEST_F(SliceWire, CodePageBytesOfTheRequestArriveUnchanged)
{
    StreamOpenParam p;
    p.protocol = PROTOCOL_DAHUA;
    p.chann_sn = "\xC9\xE3\xCF\xF1\xCD\xB7";           // GBK text, not UTF-8
    p.user_pwd = std::string("\0\xFF\x80pw", 5);      // NUL and high bytes
    p.url = "file:///\xCA\xD3\xC6\xB5/a.mp4";
    N::StringSeq lines;
    ASSERT_EQ(proxy()->queryStreamId(slice::ToStreamNetInfo(p), 0, lines), 0);
    // One line per member in wire order, nine ints and nine strings, so index 12 is channSn.
    // Strings come back as hex, which keeps NULs and high bytes comparable.
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[1], "protocol=3");
    EXPECT_EQ(lines[12], "chann_sn=" + Hex(p.chann_sn));
    EXPECT_EQ(lines[14], "user_pwd=" + Hex(p.user_pwd));
    EXPECT_EQ(lines[15], "url=" + Hex(p.url));
}

TEST_F(SliceWire, CodePageBytesOfAReplyArriveUnchanged)
{
    const std::string text("\xB4\xED\xCE\xF3\0\xFF", 6);
    N::Error error;
    // The request carries the text as plain hex, so the raw bytes are put to the test in the reply
    // alone.
    ASSERT_EQ(proxy()->getLastError(Hex(text), error), 0);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.message, text);
}

TEST_F(SliceWire, PacketsComeBackOverTheCallersConnection)
{
    // An adapter with no name has no endpoints, so nothing can connect to it; calls reach it
    // through a connection it is attached to.
    Ice::ObjectAdapterPtr adapter = communicator_->createObjectAdapter("");
    CollectorPtr collector = new Collector;
    Ice::Identity id;
    id.name = IceUtil::generateUUID();
    id.category = "callback";
    adapter->add(collector, id);
    adapter->activate();

    N::SessionVideoV2Prx session = proxy();
    // Attached before realPlay, so the servant can be reached when the first packet comes back on
    // this connection.
    session->ice_getConnection()->setAdapter(adapter);
    std::string stream_id;
    N::Error error;
    ASSERT_EQ(session->realPlay(slice::ToStreamNetInfo(StreamOpenParam()), id, stream_id, error), 0);
    // Stops the test here when packets are missing, since the checks below index the first two.
    ASSERT_TRUE(collector->wait_for(3));
    EXPECT_TRUE(StreamHeader1::IsHeader(reinterpret_cast<const char*>(collector->packets_[0].data()),
                                        static_cast<int>(collector->packets_[0].size())));
    EXPECT_EQ(collector->packets_[1].size(), 256u);
    EXPECT_EQ(collector->types_[1], 1);
    adapter->destroy();
}

}  // namespace
