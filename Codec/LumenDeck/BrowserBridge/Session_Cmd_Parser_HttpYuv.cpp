#include "Session_Cmd_Parser_HttpYuv.h"

#include <sys/uio.h>

#include <algorithm>

#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <new>

#include <ace/Log_Msg.h>
#include <ace/SOCK_Stream.h>
#include <cpprest/base_uri.h>

#include "Codec/LentPicture.h"
#include "FrameChunkHeader.h"
#include "FrameMemoryBudget.h"
#include "HttpExchange.h"
#include "SocketIo.h"
#include "Utils/LogThrottle.h"
#include "Utils/Platform.h"
#include "av_player/FrameGeometry.h"

namespace {

// Pictures sent: every 100th below 1000, then every 1000th.
constexpr LogThrottle kPictureLog = LogThrottle::Every(100).sparser_from(1000, 1000);

// The query pairs of the request target, values as written (not percent-decoded).
std::map<std::string, std::string> QueryOf(const std::string& target)
{
    try
    {
        return web::uri::split_query(web::uri(target).query());
    }
    catch (const std::exception&)
    {
        return {};
    }
}

std::string Get(const std::map<std::string, std::string>& query, const char* key)
{
    auto it = query.find(key);
    return it == query.end() ? std::string() : it->second;
}

// The frame buffer: header and picture capacity (2048 bytes more than the picture), within the
// connections' shared memory budget.
struct FrameBuffer
{
    char* data = nullptr;
    int64_t capacity = 0;
    FrameMemoryShare share;

    explicit FrameBuffer(FrameMemoryBudget* budget) : share(budget) {}
    ~FrameBuffer() { std::free(data); }
    // False when the budget has no room for it (the buffer unchanged).
    bool fits(int64_t picture_capacity)
    {
        return share.resize(std::max<int64_t>(share.bytes(), picture_capacity + 2048));
    }
    bool allocate(int64_t picture_capacity)
    {
        std::free(data);
        capacity = 0;
        data = static_cast<char*>(std::malloc(static_cast<size_t>(picture_capacity + 2048)));
        share.resize(data ? picture_capacity + 2048 : 0);
        if (!data)
            return false;
        capacity = picture_capacity;
        return true;
    }
};

// The buffers of a chunk's picture: a picture served by reference goes out from its planes
// where its decoder left them when each plane's rows lie back to back, else packed into the
// frame buffer behind the header first (as a copied picture already is).
int PictureBuffers(const LentPicture& shared, char* behind_header, int64_t bytes, struct iovec out[3])
{
    if (shared && shared.planes_packed())
    {
        for (int i = 0; i < 3; ++i)
            out[i] = {const_cast<uint8_t*>(shared.plane(i)), shared.packed_plane_bytes(i)};
        return 3;
    }
    if (shared)
        shared.pack_into(reinterpret_cast<uint8_t*>(behind_header));
    out[0] = {behind_header, static_cast<size_t>(bytes)};
    return 1;
}

// The answer to a reader the budget has no room for; the connection then closes.
void RefuseReader(HttpExchange& exchange, int width, int height, int frame_type)
{
    ACE_ERROR((LM_ERROR, "%D frame reader of %dx%d (frame_type %d) refused: the frame memory budget "
               "([LIMIT] frame_memory_mb) is used up.\n", width, height, frame_type));
    HttpResponse& response = exchange.response();
    response.set_status("503 Service Unavailable");
    response.erase_header("Transfer-Encoding");
    response.set_header("Content-Type", "text/plain");
    response.set_body("frame memory budget used up\n");
    exchange.send_answer(response);
}

}  // namespace

int Session_Cmd_Parser_HttpYuv::ClampWidth(const std::string& text)
{
    return frame_geometry::ClampWidth(ParseIntLoose(text));
}

int Session_Cmd_Parser_HttpYuv::ClampHeight(const std::string& text)
{
    return frame_geometry::ClampHeight(ParseIntLoose(text));
}

int64_t Session_Cmd_Parser_HttpYuv::PictureBytes(int64_t width, int64_t height, int frame_type)
{
    if (width < 0 || height < 0 || width > kMaxPictureBytes || height > kMaxPictureBytes)
        return -1;
    int64_t bytes = frame_geometry::PictureBytes(width, height, frame_type);
    return bytes > kMaxPictureBytes ? -1 : bytes;
}

int Session_Cmd_Parser_HttpYuv::handle(ACE_SOCK_Stream* stream)
{
    const int fd = stream->get_handle();
    HttpExchange exchange(fd, HttpExchange::kFramePort, policy_);
    if (!exchange.read_head() || !exchange.admit())
        return -1;
    const HttpRequest& request = exchange.request();
    HttpResponse& response = exchange.response();

    const std::map<std::string, std::string> query = QueryOf(request.uri());
    const std::string sessid = Get(query, "sessid");
    int width = ClampWidth(Get(query, "width"));
    int height = ClampHeight(Get(query, "height"));
    const int frame_type = ParseIntLoose(Get(query, "frame_type"));

    // The session is looked up once, before anything is streamed; the reader holds it.
    std::unique_ptr<FrameReader> reader = source_->open_reader(sessid);
    if (!reader)
    {
        ACE_DEBUG((LM_INFO, "%D frame request for unknown session (404)\n"));
        response.set_status("404 Not Found");
        response.erase_header("Transfer-Encoding");
        response.set_header("Content-Length", "0");
        exchange.send_answer(response);
        return -1;
    }

    FrameBuffer buffer(budget_);
    if (!buffer.fits(PictureBytes(width, height, frame_type)))
    {
        RefuseReader(exchange, width, height, frame_type);
        return -1;
    }
    if (!buffer.allocate(PictureBytes(width, height, frame_type)))
    {
        ACE_ERROR((LM_ERROR, "%D frame buffer of %dx%d could not be allocated.\n", width, height));
        return -1;
    }

    if (!exchange.send_head(response))
    {
        ACE_ERROR((LM_ERROR, "%D peer->send_n fail.\n"));
        return -1;
    }

    reader->start(width, height);

    int seq = 0;
    for (;;)
    {
        // A picture served as it is comes by reference and goes out from where it is kept.
        LentPicture shared;
        int r = reader->next(&seq, &width, &height, buffer.data + FrameChunkHeader::kSize,
                             static_cast<int>(buffer.capacity), frame_type, &shared);
        if (r == kFrameNoSession)
        {
            ACE_DEBUG((LM_INFO, "%D AVPLAYER::instance()->real_frame(sessid) fail.\n"));
            break;
        }
        if (r == kFrameBufferTooSmall)
        {
            // The session's pictures grew (another page resized it): make room once.
            int64_t need = PictureBytes(width, height, frame_type);
            if (need < 0 || need <= buffer.capacity)
            {
                ACE_ERROR((LM_ERROR, "%D frame size %dx%d out of range, stream ended.\n", width, height));
                break;
            }
            if (!buffer.fits(need))
            {
                ACE_ERROR((LM_ERROR, "%D frame size %dx%d beyond the frame memory budget, stream ended.\n", width,
                           height));
                break;
            }
            if (!buffer.allocate(need))
            {
                ACE_ERROR((LM_ERROR, "%D frame buffer of %dx%d could not be allocated.\n", width, height));
                break;
            }
            continue;
        }
        if (r == kFrameNoPicture)
        {
            // Nothing new: a page that left must not keep its session alive by polling.
            if (sockio::PeerGone(fd))
            {
                ACE_DEBUG((LM_INFO, "%D frame stream ended: the page went away.\n"));
                break;
            }
            reader->wait(seq, kIdlePollMs);
            continue;
        }

        int64_t picture = PictureBytes(width, height, frame_type);
        if (picture < 0 || picture > buffer.capacity)
        {
            ACE_ERROR((LM_ERROR, "%D frame size %dx%d out of range, stream ended.\n", width, height));
            break;
        }
        int record_length = 0;
        int record_pos = 0;
        reader->record_values(&record_length, &record_pos);
        if (shared && shared.packed_bytes() != static_cast<uint64_t>(picture))
        {
            ACE_ERROR((LM_ERROR, "%D frame size %dx%d out of range, stream ended.\n", width, height));
            break;
        }
        char* chunk = buffer.data;
        FrameChunkHeader::Fill(chunk, static_cast<int32_t>(picture), width, height, record_length, record_pos);
        // One gathered write of the header and the picture.
        struct iovec pixels[3];
        const int count = PictureBuffers(shared, chunk + FrameChunkHeader::kSize, picture, pixels);
        if (!exchange.send_chunk(chunk, FrameChunkHeader::kSize, pixels, count))
        {
            ACE_ERROR((LM_ERROR, "%D AVPLAYER::instance()->get_frame() => send_n fail.\n"));
            break;
        }
        if (kPictureLog(seq))
            ACE_DEBUG((LM_DEBUG, "%D AVPLAYER::instance()->real_frame(seq:%d)\n", seq));
    }
    return -1;
}
