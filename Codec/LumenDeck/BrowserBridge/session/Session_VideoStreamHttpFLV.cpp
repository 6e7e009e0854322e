#include "Session_VideoStreamHttpFLV.h"

#include <exception>
#include <memory>

#include <ace/Log_Msg.h>
#include <cpprest/producerconsumerstream.h>
#include <json/json.h>

#include "JsonCommandCall.h"
#include "LiveTestSource.h"
#include "MIME_Type.h"
#include "StreamRequestKeys.h"
#include "Utils/LogThrottle.h"
#include "Utils/Platform.h"
#include "Utils/TimeEventEx.h"

namespace {

// The body buffer's smallest block.
const size_t kBodyBlock = 512;
// How often the loop looks at the page while no packet arrives.
const int kPollMs = 10;

// Packets by count (1 is the first): the first five, then one in 1000.
constexpr LogThrottle kPacketLog(5, 1000);
// Back-pressure waits of a session, counted from 1: the first nine, then one in 1000.
constexpr LogThrottle kUnreadLog(9, 1000);

// True when the page's reply is over: sent whole, or the page went away.
bool ReplyOver(const pplx::task<void>& done)
{
    return done.is_done();
}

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
            ReadStreamRequestKeys(json, &named);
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

    VideoStreamPublisher publisher(factory_, request, timings_.queue);
    publisher.open();

    // Why the stream ends; the page going away is seen on every round.
    const char* reason = "";
    bool timed_out = false;
    int packets = 0;
    int unread_waits_total = 0;
    for (;;)
    {
        if (ReplyOver(done))
            break;
        PublishedPacket packet;
        if (publisher.get_frame(&packet, kPollMs) != 0)
        {
            if (publisher.ended())
            {
                reason = "ended";
                break;
            }
            if (publisher.idle_ms() > static_cast<uint64_t>(timings_.silent_ms))
            {
                reason = "silent";
                break;
            }
            continue;
        }
        if (kPacketLog(++packets))
            ACE_DEBUG((LM_DEBUG, "%D get_frame type:%d len:%d ts:%q\n", static_cast<int>(packet.info.frame_type),
                       static_cast<int>(packet.bytes.size()), static_cast<ACE_INT64>(packet.info.timestamp)));

        bool written = false;
        try
        {
            const size_t n = packet.bytes.size();
            written = body.putn_nocopy(reinterpret_cast<const uint8_t*>(packet.bytes.data()), n).get() == n;
            body.sync().wait();
        }
        catch (const std::exception& e)
        {
            ACE_DEBUG((LM_INFO, "%D live: body write refused: %s\n", e.what()));
        }
        if (!written)
        {
            reason = "write refused";
            break;
        }

        // Back-pressure: wait while the page has much unread, and give up on a page that
        // makes no progress for unread_waits waits in a row.
        int waits = 0;
        while (body.in_avail() >= timings_.unread_limit && !ReplyOver(done) && waits < timings_.unread_waits)
        {
            os::Sleep(timings_.unread_wait_ms);
            ++waits;
            if (kUnreadLog(++unread_waits_total))
                ACE_DEBUG((LM_DEBUG, "%D Bufersize: %d (%d waits)\n", static_cast<int>(body.in_avail()),
                           unread_waits_total));
        }
        if (ReplyOver(done))
            break;
        if (waits >= timings_.unread_waits)
        {
            timed_out = true;
            break;
        }
    }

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
    }
    catch (const std::exception& e)
    {
        ACE_DEBUG((LM_INFO, "%D live: body close: %s\n", e.what()));
    }
    publisher.stop();
    ACE_DEBUG((LM_INFO, "%D Session_RecordDownload::dispose(%s) finished!\n", ""));
    return 0;
}
