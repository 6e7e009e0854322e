// A small SessionVideoV2 server built on slice.so, for the cross-language test.
//
//   slice_test_server [--port N] [--exit-after-s S] [--Ice.Prop=value ...]
//
// Listens on 127.0.0.1 (port 0: the OS chooses), prints "READY <port>" and serves
// "sess_video_v2" until SIGINT/SIGTERM or the exit-after limit. It reports what it received
// so a peer in another language can check the wire contract:
//   queryStreamId  -> the request converted to StreamOpenParam, one "field=value" per member
//                     in StreamOpenParam order (ints in decimal, strings as hex of their bytes)
//   queryRecord    -> rec_type 0: no records; otherwise two records built from the condition
//   realPlay       -> pushes a stream header and two frames to the callback, on a thread
//   getLastError   -> error.message holds the bytes whose hex text is the stream id
//   recordResume   -> pushes one packet from the dispatch thread (a nested call); error.code is
//                     the receiver's verdict, or -1 with the exception text
//   everything else: 0 with every out-parameter reset
#include <Ice/Ice.h>
#include <IceUtil/CtrlCHandler.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "IceSessionVideoV2.h"
#include "Utils/IceOutParams.h"
#include "Utils/SliceConverters.h"

namespace
{

std::string Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

int Nibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex text to bytes; stops at the first pair that is not hex.
std::string Unhex(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
    {
        int hi = Nibble(hex[i]), lo = Nibble(hex[i + 1]);
        if (hi < 0 || lo < 0)
            break;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

Ice::StringSeq DescribeRequest(const StreamOpenParam& p)
{
    auto num = [](const char* name, int v) { return std::string(name) + "=" + std::to_string(v); };
    auto str = [](const char* name, const std::string& v) { return std::string(name) + "=" + Hex(v); };
    return {num("reserved_int1", p.reserved_int1), num("protocol", p.protocol),
            num("reserved_int3", p.reserved_int3), num("reserved_int4", p.reserved_int4),
            str("ipaddr", p.ipaddr),               str("reserved_str6", p.reserved_str6),
            num("port", p.port),                   num("channel", p.channel),
            num("stream", p.stream),               num("reserved_int10", p.reserved_int10),
            num("reserved_int11", p.reserved_int11), str("reserved_str12", p.reserved_str12),
            str("chann_sn", p.chann_sn),           str("user_name", p.user_name),
            str("user_pwd", p.user_pwd),           str("url", p.url),
            str("reserved_str17", p.reserved_str17), str("cascade", p.cascade)};
}

struct Packet
{
    int kind, rate, type;
    N::ByteSeq data;
    Ice::Long timestamp;
};

std::vector<Packet> LiveStream()
{
    StreamHeader1 header = StreamHeader1::Make(kWireCodecH264);
    N::ByteSeq all_bytes(256);
    for (int i = 0; i < 256; ++i)
        all_bytes[i] = static_cast<Ice::Byte>(i);
    return {{1, 0, 0, N::ByteSeq(header.bytes, header.bytes + StreamHeader1::kSize), 0},
            {1, 25, 1, all_bytes, 1000},
            {1, 25, 2, N::ByteSeq(3, 0xEE), 1040}};
}

class EchoSession : public N::SessionVideoV2
{
public:
    ~EchoSession() override { join_pusher(); }

    void join_pusher()
    {
        std::lock_guard<std::mutex> lock(pusher_mutex_);
        if (pusher_.joinable())
            pusher_.join();
    }

    Ice::Int addStreamCallback(const std::string&, const Ice::Identity&, const Ice::Current&) override { return 0; }
    Ice::Int heartbeat(const std::string&, const std::string&, const Ice::Current&) override { return 0; }

    Ice::Int realPlay(const N::StreamNetInfo& info, const Ice::Identity& callbackId, std::string& streamId,
                      N::Error& error, const Ice::Current& current) override
    {
        slice::ResetOutParams(streamId, error);
        N::StreamCallbackPrx callback = N::StreamCallbackPrx::uncheckedCast(current.con->createProxy(callbackId));
        streamId = "echo-" + Hex(slice::ToStreamOpenParam(info).chann_sn);
        {
            std::lock_guard<std::mutex> lock(callback_mutex_);
            callback_ = callback;
        }
        std::lock_guard<std::mutex> lock(pusher_mutex_);
        if (pusher_.joinable())
            pusher_.join();
        pusher_ = std::thread([callback, streamId] {
            for (const Packet& p : LiveStream())
            {
                try
                {
                    if (callback->realdata(streamId, p.kind, p.rate, p.type, p.data, p.timestamp) < 0)
                        return;  // the receiver asked us to stop
                }
                catch (const Ice::Exception& e)
                {
                    std::fprintf(stderr, "realdata fail.reson:%s\n", e.what());
                    return;
                }
            }
        });
        return 0;
    }

    Ice::Int recordResume(const std::string& streamId, N::Error& error, const Ice::Current&) override
    {
        slice::ResetOutParams(error);
        N::StreamCallbackPrx callback;
        {
            std::lock_guard<std::mutex> lock(callback_mutex_);
            callback = callback_;
        }
        if (!callback)
        {
            error.code = -1;
            error.message = "no stream";
            return -1;
        }
        try
        {
            error.code = callback->realdata(streamId, 1, 25, 2, N::ByteSeq(5, 0x5A), 2000);
        }
        catch (const Ice::Exception& e)
        {
            error.code = -1;
            error.message = e.what();
        }
        return error.code < 0 ? -1 : 0;
    }

    Ice::Int queryStreamId(const N::StreamNetInfo& info, Ice::Int, N::StringSeq& streamIds, const Ice::Current&) override
    {
        streamIds = DescribeRequest(slice::ToStreamOpenParam(info));
        return 0;
    }

    Ice::Int queryRecord(const N::StreamNetInfo& info, const N::RecordConditionInfo& condition,
                         N::RecordResultInfoSeq& records, N::Error& error, const Ice::Current&) override
    {
        slice::ResetOutParams(records, error);
        const StreamOpenParam request = slice::ToStreamOpenParam(info);
        const RecordQueryParam q = slice::ToRecordQueryParam(condition);
        if (q.rec_type == 0)
            return 0;
        std::vector<RecordFileInfo> files(2);
        files[0].start_time = q.start_time;
        files[0].end_time = q.end_time;
        files[0].file_name = q.reserved_str3;
        files[0].file_type = q.rec_type;
        files[0].file_size = q.reserved_int4;
        files[0].reserved_int6 = q.reserved_int5;
        files[0].reserved_int7 = request.port;
        files[1].start_time = q.reserved_str7;
        files[1].end_time = q.reserved_str8;
        files[1].file_name = request.chann_sn;
        records = slice::ToRecordResultInfoSeq(files);
        return 0;
    }

    Ice::Int inputFrame(const std::string&, Ice::Int, Ice::Int, Ice::Int, const N::ByteSeq& data, Ice::Long,
                        Ice::Int& result, const Ice::Current&) override
    {
        result = static_cast<Ice::Int>(data.size());
        return 0;
    }

    // The remaining operations answer 0 with every out-parameter reset: a peer sees zeros and
    // empty values, never stack garbage.
    Ice::Int realPTZ(const std::string&, Ice::Int, Ice::Int, Ice::Int, Ice::Int, const N::IntSeq&, N::Error& error,
                     const Ice::Current&) override { return Reset(error); }
    Ice::Int makeKeyFrame(const std::string&, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int realStop(const std::string&, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int talkbackPlay(const std::string&, const Ice::Current&) override { return 0; }
    Ice::Int talkbackStop(const std::string&, const Ice::Current&) override { return 0; }
    Ice::Int outputFrame(const std::string&, Ice::Int, Ice::Int, Ice::Int& nextSeq, Ice::Int& rate, Ice::Int& type,
                         N::ByteSeq& data, Ice::Long& timestamp, Ice::Int& status, const Ice::Current&) override
    {
        return Reset(nextSeq, rate, type, data, timestamp, status);
    }
    Ice::Int recordPlay(const N::StreamNetInfo&, const N::RecordConditionInfo&, const Ice::Identity&,
                        std::string& streamId, N::Error& error, const Ice::Current&) override { return Reset(streamId, error); }
    Ice::Int recordPause(const std::string&, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int recordSlow(const std::string&, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int recordFast(const std::string&, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int recordGetLength(const std::string&, Ice::Long& length, N::Error& error, const Ice::Current&) override
    {
        return Reset(length, error);
    }
    Ice::Int recordGetPos(const std::string&, Ice::Long& pos, N::Error& error, const Ice::Current&) override
    {
        return Reset(pos, error);
    }
    Ice::Int recordSetPos(const std::string&, Ice::Long, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int recordSetAbstime(const std::string&, const std::string&, N::Error& error, const Ice::Current&) override
    {
        return Reset(error);
    }
    Ice::Int recordGetAbstime(const std::string&, std::string& abstime, N::Error& error, const Ice::Current&) override
    {
        return Reset(abstime, error);
    }
    Ice::Int recordStop(const std::string&, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int downloadStart(const N::StreamNetInfo&, const N::RecordConditionInfo&, const Ice::Identity&,
                           std::string& streamId, N::Error& error, const Ice::Current&) override
    {
        return Reset(streamId, error);
    }
    Ice::Int downloadProgress(const std::string&, Ice::Int, Ice::Int& progress, N::Error& error, const Ice::Current&) override
    {
        return Reset(progress, error);
    }
    Ice::Int downloadStop(const std::string&, N::Error& error, const Ice::Current&) override { return Reset(error); }
    Ice::Int getLastError(const std::string& streamId, N::Error& error, const Ice::Current&) override
    {
        Reset(error);
        error.message = Unhex(streamId);
        return 0;
    }
    Ice::Int getResourceTree(const N::StreamNetInfo&, N::StreamResourceAreaNodeSeq& areas,
                             N::StreamResourceChannleInfoSeq& channels, N::Error& error, const Ice::Current&) override
    {
        return Reset(areas, channels, error);
    }
    Ice::Int getResourceTreeLayer(const N::StreamNetInfo&, const std::string&, N::StreamResourceAreaNodeSeq& areas,
                                  N::StreamResourceChannleInfoSeq& channels, N::Error& error, const Ice::Current&) override
    {
        return Reset(areas, channels, error);
    }

private:
    template <class... T>
    static Ice::Int Reset(T&... outs)
    {
        slice::ResetOutParams(outs...);
        return 0;
    }

    std::mutex callback_mutex_;
    N::StreamCallbackPrx callback_;
    std::mutex pusher_mutex_;
    std::thread pusher_;
};
typedef IceUtil::Handle<EchoSession> EchoSessionPtr;

Ice::CommunicatorPtr g_communicator;

void OnSignal(int)
{
    if (g_communicator)
        g_communicator->shutdown();
}

}  // namespace

int main(int argc, char* argv[])
{
    int port = 0;
    int exit_after_s = 120;  // never outlive a test run that forgot us
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--port") && i + 1 < argc)
            port = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--exit-after-s") && i + 1 < argc)
            exit_after_s = std::atoi(argv[++i]);
        else
            rest.push_back(argv[i]);
    }
    int rest_argc = static_cast<int>(rest.size());

    IceUtil::CtrlCHandler ctrl_c(OnSignal);
    try
    {
        // The same settings the system's processes use (docs/porting.md, "Ice settings");
        // command-line --Ice.* options override them.
        Ice::PropertiesPtr defaults = Ice::createProperties();
        defaults->setProperty("Ice.MessageSizeMax", "65536");
        defaults->setProperty("Ice.Default.Host", "127.0.0.1");
        defaults->setProperty("Ice.ACM.Close", "0");
        defaults->setProperty("Ice.ACM.Heartbeat", "3");
        defaults->setProperty("Ice.ACM.Timeout", "30");
        defaults->setProperty("Ice.ThreadPool.Server.Size", "4");
        defaults->setProperty("Ice.ThreadPool.Server.SizeMax", "16");
        Ice::InitializationData init;
        init.properties = Ice::createProperties(rest_argc, rest.data(), defaults);
        g_communicator = Ice::initialize(init);

        Ice::ObjectAdapterPtr adapter = g_communicator->createObjectAdapterWithEndpoints(
            "SliceTest", "tcp -h 127.0.0.1 -p " + std::to_string(port));
        EchoSessionPtr session = new EchoSession;
        adapter->add(session, Ice::stringToIdentity("sess_video_v2"));
        adapter->activate();

        Ice::EndpointSeq endpoints = adapter->getEndpoints();
        Ice::IPEndpointInfoPtr info = Ice::IPEndpointInfoPtr::dynamicCast(endpoints.at(0)->getInfo());
        std::printf("READY %d\n", info ? info->port : port);
        std::fflush(stdout);

        std::thread limit([exit_after_s] {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(exit_after_s);
            while (std::chrono::steady_clock::now() < until && !g_communicator->isShutdown())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            g_communicator->shutdown();
        });
        g_communicator->waitForShutdown();
        limit.join();
        session->join_pusher();
        g_communicator->destroy();
    }
    catch (const Ice::Exception& e)
    {
        std::fprintf(stderr, "slice_test_server: %s\n", e.what());
        if (g_communicator)
            g_communicator->destroy();
        return 1;
    }
    return 0;
}
