// Input: one byte picking the depacketiser (H.264, H.265, MPEG-4; bit 2: H.265's decoding order
// numbers), then the bytes a server sends on the connection, fed in pieces of 509 bytes as
// reads would bring them: once to the parsers one by one, once to a whole session (open with
// its login and redirects, pumps, TEARDOWN) over a scripted transport.
#include <cstddef>
#include <cstdint>

#include <atomic>
#include <string>

#include "RtpDepacketizer.h"
#include "RtspAddress.h"
#include "RtspAuthorization.h"
#include "RtspInput.h"
#include "RtspSession.h"
#include "ScriptedRtspTransport.h"
#include "SessionDescription.h"

namespace {

const size_t kPiece = 509;

// The same bytes as the whole answer of a server to a session that logs in (every wait moves a
// clock of its own, so a silent server costs no time).
void PlaySession(const uint8_t* data, size_t size, const RtpDepacketizer::Codec codec, bool donl,
                 const RtpDepacketizer::Emit& emit)
{
    uint64_t now = 0;
    std::atomic<bool> stop{false};
    ScriptedRtspTransport server(&now);
    server.set_read_size(kPiece);
    server.push(std::string(reinterpret_cast<const char*>(data), size));
    server.hang_up();
    RtspSession session(server, stop, [&now] { return now; });
    RtspAddress address;
    ParseRtspAddress("rtsp://user:password@127.0.0.1:554/a", &address);
    std::string error;
    const bool opened = session.open(
        address, now + 7000,
        [](const SdpVideoTrack& track) {
            return track.encoding == "H264" || track.encoding == "H265" || track.encoding == "MP4V-ES";
        },
        &error);
    if (opened)
    {
        RtpDepacketizer depacketizer(codec, session.track().payload_type);
        depacketizer.set_config(session.track().config);
        depacketizer.set_donl(donl);
        const RtspSession::OnPacket on_packet = [&](const uint8_t* packet, size_t n) {
            depacketizer.push(packet, n, emit);
        };
        for (int pumps = 0; pumps < 1000 && session.pump(100, on_packet, &error); ++pumps)
        {
        }
    }
    session.close(1000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const RtpDepacketizer::Codec kCodecs[] = {RtpDepacketizer::kH264, RtpDepacketizer::kH265,
                                                     RtpDepacketizer::kMpeg4};
    RtpDepacketizer depacketizer(kCodecs[data[0] % 3], 96);
    depacketizer.set_donl((data[0] & 4) != 0);
    size_t delivered = 0;
    const RtpDepacketizer::Emit emit = [&delivered](const uint8_t* picture, size_t n, bool) {
        // Touch every byte handed on: a picture must lie wholly inside its buffer.
        for (size_t i = 0; i < n; ++i)
            delivered += picture[i];
    };

    // The page's URL: the input's first line as an rtsp:// URL.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    RtspAddress address;
    ParseRtspAddress(text.substr(0, text.find('\n')), &address);

    RtspInput input;
    for (size_t at = 1; at < size; at += kPiece)
    {
        const size_t n = size - at < kPiece ? size - at : kPiece;
        input.append(data + at, n);
        for (;;)
        {
            const RtspInput::Taken item = input.take();
            if (item.kind == RtspInput::kFrame)
            {
                depacketizer.push(item.payload, item.size, emit);
                continue;
            }
            if (item.kind != RtspInput::kMessage)
                break;
            const RtspMessage& message = item.message;
            SessionDescription description;
            if (ParseSessionDescription(message.body, &description) && !description.video.empty())
            {
                depacketizer.set_config(description.video.front().config);
                const std::string* base = message.header("Content-Base");
                ResolveControl(ResolveControl(base ? *base : address.request_url, description.session_control),
                               description.video.front().control);
            }
            if (const std::string* location = message.header("Location"))
                ParseRtspAddress(*location, &address);
            RtspAuthorization authorization;
            authorization.set_login("user", "password");
            if (authorization.take_challenge(message.headers_named("WWW-Authenticate")))
                authorization.header("DESCRIBE", "rtsp://127.0.0.1:554/a");
            message.cseq();
        }
    }
    PlaySession(data + 1, size - 1, kCodecs[data[0] % 3], (data[0] & 4) != 0, emit);
    return delivered == 1 ? 1 : 0;  // keeps `delivered` alive; libFuzzer ignores the value
}
