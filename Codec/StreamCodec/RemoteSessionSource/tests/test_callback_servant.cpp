// The StreamCallback servant: packets to the sink, restamping, and no delivery inside the sink
// once it was dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "Utils/IceStreamCallbackImpl.h"

namespace {

class RecordingSink : public ICodecSink
{
public:
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        kinds.push_back(kind);
        sizes.push_back(len);
        infos.push_back(*info);
        first_bytes.push_back(len > 0 ? data[0] : 0);
        return verdict;
    }
    std::mutex mutex;
    std::vector<int> kinds, sizes;
    std::vector<FrameInfo> infos;
    std::vector<char> first_bytes;
    int verdict = 0;
};

N::ByteSeq Bytes(size_t n, char first)
{
    N::ByteSeq b(n, 0);
    if (n)
        b[0] = static_cast<Ice::Byte>(first);
    return b;
}

}  // namespace

TEST(IceStreamCallbackImpl, HandsEachPacketToTheSink)
{
    RecordingSink sink;
    sink.verdict = 7;
    IceStreamCallbackImplPtr servant = new IceStreamCallbackImpl(&sink);
    servant->set_keep_timestamps(1);
    EXPECT_EQ(7, servant->realdata("", 1, 30, 1, Bytes(256, 'Z'), 1234, Ice::emptyCurrent));
    EXPECT_EQ(7, servant->realdata("", 1, 0, 2, Bytes(0, 0), 1240, Ice::emptyCurrent));
    ASSERT_EQ(2u, sink.kinds.size());
    EXPECT_EQ(1, sink.kinds[0]);
    EXPECT_EQ(256, sink.sizes[0]);
    EXPECT_EQ('Z', sink.first_bytes[0]);
    EXPECT_EQ(1, sink.infos[0].frame_type);
    EXPECT_EQ(30, sink.infos[0].frame_rate);
    EXPECT_EQ(0, sink.infos[0].width);
    EXPECT_EQ(0, sink.infos[0].height);
    EXPECT_EQ(1234, sink.infos[0].timestamp);
    EXPECT_EQ(0, sink.sizes[1]);
    EXPECT_EQ(2, servant->count());
}

TEST(IceStreamCallbackImpl, LiveTimestampsStrictlyIncrease)
{
    RecordingSink sink;
    IceStreamCallbackImplPtr servant = new IceStreamCallbackImpl(&sink);
    // Five packets at once, and server stamps that jump backwards.
    const Ice::Long server_ts[] = {5000, 4000, 3000, 9000, 100};
    for (Ice::Long ts : server_ts)
        servant->realdata("", 1, 25, 2, Bytes(10, 'a'), ts, Ice::emptyCurrent);
    ASSERT_EQ(5u, sink.infos.size());
    for (size_t i = 1; i < sink.infos.size(); ++i)
        EXPECT_GT(sink.infos[i].timestamp, sink.infos[i - 1].timestamp);
    EXPECT_LT(sink.infos[0].timestamp, 1000);  // milliseconds since the servant was made
}

TEST(IceStreamCallbackImpl, KeptTimestampsPassUnchanged)
{
    RecordingSink sink;
    IceStreamCallbackImplPtr servant = new IceStreamCallbackImpl(&sink);
    servant->set_keep_timestamps(1);
    const Ice::Long server_ts[] = {5000, 4000, 4000, -1};
    for (Ice::Long ts : server_ts)
        servant->realdata("", 1, 25, 2, Bytes(10, 'a'), ts, Ice::emptyCurrent);
    ASSERT_EQ(4u, sink.infos.size());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(server_ts[i], sink.infos[i].timestamp);
}

TEST(IceStreamCallbackImpl, DroppedSinkRefusesPackets)
{
    RecordingSink sink;
    IceStreamCallbackImplPtr servant = new IceStreamCallbackImpl(&sink);
    servant->set_sink(nullptr);
    EXPECT_EQ(-1, servant->realdata("", 1, 25, 1, Bytes(10, 'a'), 0, Ice::emptyCurrent));
    EXPECT_TRUE(sink.kinds.empty());
}

TEST(IceStreamCallbackImpl, DroppingWaitsForTheDeliveryInsideTheSink)
{
    // A sink that holds one delivery until released.
    struct SlowSink : ICodecSink
    {
        int realdata_callback(int, const char*, int, FrameInfo*) override
        {
            inside = true;
            entered.set_value();
            release.get_future().wait();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            inside = false;
            return 0;
        }
        std::atomic<bool> inside{false};
        std::promise<void> entered, release;
    } sink;
    IceStreamCallbackImplPtr servant = new IceStreamCallbackImpl(&sink);
    std::thread dispatch([&] { servant->realdata("", 1, 25, 1, Bytes(10, 'a'), 0, Ice::emptyCurrent); });
    sink.entered.get_future().wait();

    std::atomic<bool> dropped{false};
    std::thread stopper([&] {
        servant->set_sink(nullptr);
        dropped = true;
        EXPECT_FALSE(sink.inside.load()) << "set_sink(nullptr) returned while a delivery was inside the sink";
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(dropped.load());
    sink.release.set_value();
    stopper.join();
    dispatch.join();
    EXPECT_TRUE(dropped.load());
}

TEST(IceStreamCallbackImpl, SinkMayDropItselfFromInsideADelivery)
{
    struct SelfStoppingSink : ICodecSink
    {
        int realdata_callback(int, const char*, int, FrameInfo*) override
        {
            ++calls;
            servant->set_sink(nullptr);  // must not wait for itself
            return 0;
        }
        IceStreamCallbackImpl* servant = nullptr;
        int calls = 0;
    } sink;
    IceStreamCallbackImplPtr servant = new IceStreamCallbackImpl(&sink);
    sink.servant = servant.get();
    auto done = std::async(std::launch::async, [&] {
        return servant->realdata("", 1, 25, 1, Bytes(10, 'a'), 0, Ice::emptyCurrent);
    });
    ASSERT_EQ(std::future_status::ready, done.wait_for(std::chrono::seconds(5)));
    EXPECT_EQ(0, done.get());
    EXPECT_EQ(-1, servant->realdata("", 1, 25, 1, Bytes(10, 'a'), 0, Ice::emptyCurrent));
    EXPECT_EQ(1, sink.calls);
}
