#include "Session_VideoStreamHttpFLV.h"

#include <atomic>
#include <exception>
#include <memory>

#include <ace/Log_Msg.h>
#include <cpprest/producerconsumerstream.h>
#include <json/json.h>

#include "JsonCommandCall.h"
#include "LiveTestSource.h"
#include "MIME_Type.h"
#include "StreamRequestKeys.h"
#include "av_player/PlayerSessions.h"
#include "Utils/LogThrottle.h"
#include "Utils/Platform.h"
#include "Utils/TimeEventEx.h"

namespace {

// The body buffer's smallest block.
const size_t kBodyBlock = 512;
// Pieces by count (1 is the first): the first five, then one in 1000.
constexpr LogThrottle kPacketLog(5, 1000);
// Back-pressure waits of a session, counted from 1: the first nine, then one in 1000.
constexpr LogThrottle kUnreadLog(9, 1000);

// True when the page's reply is over: sent whole, or the page went away.
bool ReplyOver(const pplx::task<void>& done)
{
    return done.is_done();
}

// The reply body as the publisher's writer: a piece goes in while less than the limit waits
// unread, and the command port is told at once.
class BodyWriter : public PacketWriter
{
public:
    BodyWriter(concurrency::streams::producer_consumer_buffer<uint8_t>& body, ReplyCarrier& carrier, size_t limit)
        : body_(body), carrier_(carrier), limit_(limit)
    {
    }
    bool has_room() override { return body_.in_avail() < limit_; }
    // Bytes the command port has taken from the body so far.
    uint64_t taken() const { return written_ - body_.in_avail(); }
    bool write(const PublishedPacket& packet) override
    {
        if (kPacketLog(++pieces_))
            ACE_DEBUG((LM_DEBUG, "%D get_frame type:%d len:%d ts:%q\n", static_cast<int>(packet.info.frame_type),
                       static_cast<int>(packet.bytes.size()), static_cast<ACE_INT64>(packet.info.timestamp)));
        bool written = false;
        try
        {
            const size_t n = packet.bytes.size();
            // Completes at once (the buffer only copies). No sync(): its continuation would
            // cost a thread-pool round trip per piece, and the command port takes what is there.
            written = body_.putn_nocopy(reinterpret_cast<const uint8_t*>(packet.bytes.data()), n).get() == n;
            if (written)
                written_ += n;
        }
        catch (const std::exception& e)
        {
            ACE_DEBUG((LM_INFO, "%D live: body write refused: %s\n", e.what()));
        }
        carrier_.body_written();
        return written;
    }

private:
    concurrency::streams::producer_consumer_buffer<uint8_t>& body_;
    ReplyCarrier& carrier_;
    const size_t limit_;
    std::atomic<uint64_t> written_{0};
    int pieces_ = 0;
};

}  // namespace

Session_VideoStreamHttpFLV::Session_VideoStreamHttpFLV(PipelineFactory* factory, LiveFlvTimings timings)
    : factory_(factory), timings_(timings)
{
}

bool Session_VideoStreamHttpFLV::ChooseStream(const std::string& body, StreamOpenParam* request)
{
    Json::Value json;
    bool parsed = false;
    try
    {
        Json::CharReaderBuilder builder;
        std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        parsed = reader->parse(body.data(), body.data() + body.size(), &json, nullptr) && json.isObject();
    }
    catch (const std::exception&)
    {
        parsed = false;
    }
    // Only a body that names a stream is read for one (so a plain `live` logs no key reads).
    if (parsed && (json.isMember("ipaddr") || json.isMember("url")))
    {
        StreamOpenParam named;
        const bool read = ReadCommandKeys("live", [&] {
            ReadStreamRequest(json, true, &named);
            return true;
        });
        if (read && (!named.ipaddr.empty() || !named.url.empty()))
        {
            *request = named;
            return true;
        }
    }
    if (LiveTestSource::Read(request))
        return true;
    ACE_ERROR((LM_ERROR, "%D live: the request names no stream and no test source is set ([LIVE] ipaddr or url)\n"));
    return false;
}

int Session_VideoStreamHttpFLV::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    StreamOpenParam request;
    if (!ChooseStream(body, &request))
    {
        JsonCommandCall call(command, body, carrier);
        call.code = SESS_ERR_PARAMETER;
        return -1;
    }
    // A stream counts as a playing session: past the limit the answer is the JSON reply
    // "too many sessions", before any head of a stream has gone out.
    const SessionSlot slot = PlayerSessions::instance()->limit.take("live");
    if (!slot)
    {
        JsonCommandCall call(command, body, carrier);
        call.code = SESS_ERR_SESSION_LIMIT;
        return -1;
    }
    return stream(request, carrier);
}

int Session_VideoStreamHttpFLV::stream(const StreamOpenParam& request, ReplyCarrier& carrier) const
{
    // The reply: status 200, the type configured for ".mp4", the access-control lines, and a
    // body of unknown length that this loop fills.
    concurrency::streams::producer_consumer_buffer<uint8_t> body(kBodyBlock);
    web::http::http_response response(web::http::status_codes::OK);
    response.headers().add("Access-Control-Allow-Origin", "*");
    response.headers().add("Access-Control-Allow-Methods", "POST,GET,OPTIONS");
    response.headers().add("Access-Control-Allow-Credentials", "true");
    response.headers().add("Access-Control-Allow-Headers", "origin, accept, x-requested-with, content-type, *");
    response.set_body(concurrency::streams::istream(body),
                      MIME_Type::instance()->lookup(FileExtension("*.mp4"), "text/html"));
    const pplx::task<void> done = carrier.reply_done();
    carrier.request().reply(response);

    BodyWriter writer(body, carrier, timings_.unread_limit);
    VideoStreamPublisher publisher(factory_, request, timings_.queue);
    publisher.set_writer(&writer);
    publisher.open();

    // The delivery thread writes while the page keeps up; this loop moves what waited while
    // it did not, and watches the page, its progress and the stream.
    const char* reason = "";
    bool timed_out = false;
    int waits = 0;
    int unread_waits_total = 0;
    uint64_t taken = 0;
    for (;;)
    {
        publisher.wait_end(timings_.look_ms);
        if (ReplyOver(done))
            break;
        if (!publisher.drain())
        {
            reason = "write refused";
            break;
        }
        if (!writer.has_room())
        {
            // Back-pressure: the page has much unread. Give up on one that takes nothing for
            // unread_waits looks in a row.
            const uint64_t now_taken = writer.taken();
            waits = now_taken == taken ? waits + 1 : 0;
            taken = now_taken;
            if (kUnreadLog(++unread_waits_total))
                ACE_DEBUG((LM_DEBUG, "%D Bufersize: %d (%d waits)\n", static_cast<int>(body.in_avail()),
                           unread_waits_total));
            if (waits >= timings_.unread_waits)
            {
                timed_out = true;
                break;
            }
            continue;
        }
        waits = 0;
        taken = writer.taken();
        if (publisher.ended() && publisher.queued_packets() == 0)
        {
            reason = "ended";
            break;
        }
        if (publisher.idle_ms() > static_cast<uint64_t>(timings_.silent_ms))
        {
            reason = "silent";
            break;
        }
    }
    // Nothing is written into the body after this.
    publisher.set_writer(nullptr);

    const bool page_gone = ReplyOver(done);
    if (timed_out)
        ACE_DEBUG((LM_INFO, "%D Record download timeout(%s) !\n", ""));
    else
        ACE_DEBUG((LM_INFO, "%D Record download closed(%s) !\n", page_gone ? "" : reason));
    try
    {
        // The page gets what is written and the end of the body; a page that stopped reading
        // gets no more than the piece being sent.
        body.close(std::ios_base::out).wait();
        if (page_gone || timed_out)
            body.close(std::ios_base::in).wait();
        carrier.body_written();
    }
    catch (const std::exception& e)
    {
        ACE_DEBUG((LM_INFO, "%D live: body close: %s\n", e.what()));
    }
    publisher.stop();
    ACE_DEBUG((LM_INFO, "%D Session_RecordDownload::dispose(%s) finished!\n", ""));
    return 0;
}
