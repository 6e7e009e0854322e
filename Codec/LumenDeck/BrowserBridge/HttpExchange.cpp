#include "HttpExchange.h"

#include <cstdio>

#include <ace/Log_Msg.h>

#include "AccessPolicy.h"
#include "LogRedact.h"
#include "SocketIo.h"

namespace {

const char kCrLf[] = "\r\n";
const char kLastChunk[] = "0\r\n\r\n";

// A chunk around `count` buffers as iovecs: the size line (written into `line`, 32 bytes),
// the buffers, CR LF. The count of iovecs in `out` (kMaxChunkBuffers + 2 of room); 0 for a
// chunk of no bytes, -1 for too many buffers.
int FrameChunk(const struct iovec* buffers, int count, char* line, struct iovec* out)
{
    if (count < 0 || count > HttpWriter::kMaxChunkBuffers)
        return -1;
    size_t bytes = 0;
    for (int i = 0; i < count; ++i)
    {
        bytes += buffers[i].iov_len;
        out[i + 1] = buffers[i];
    }
    if (bytes == 0)
        return 0;
    const int len = std::snprintf(line, 32, "%zx\r\n", bytes);
    out[0] = {line, static_cast<size_t>(len)};
    out[count + 1] = {const_cast<char*>(kCrLf), 2};
    return count + 2;
}

}  // namespace

bool HttpWriter::send_answer(const std::string& text)
{
    if (!sockio::SendAll(fd_, text.data(), text.size(), kSendStallMs))
        return false;
    sockio::LingeringClose(fd_, kLingerMs);
    return true;
}

bool HttpWriter::send_answer(HttpResponse& response)
{
    response.set_header("Connection", "close");
    return send_answer(response.to_text());
}

bool HttpWriter::send_head(HttpResponse& head)
{
    const std::string text = head.to_text();
    return send_rest() && sockio::SendAll(fd_, text.data(), text.size(), kSendStallMs);
}

bool HttpWriter::send_chunk(const struct iovec* buffers, int count)
{
    char line[32];
    struct iovec iov[kMaxChunkBuffers + 2];
    const int parts = FrameChunk(buffers, count, line, iov);
    if (parts < 0)
        return false;
    return send_rest() && (parts == 0 || sockio::SendAll(fd_, iov, parts, kSendStallMs));
}

bool HttpWriter::send_chunk(const void* header, size_t header_bytes, const struct iovec* buffers, int count)
{
    if (count < 0 || count >= kMaxChunkBuffers)
        return false;
    struct iovec all[kMaxChunkBuffers];
    all[0] = {const_cast<void*>(header), header_bytes};
    for (int i = 0; i < count; ++i)
        all[i + 1] = buffers[i];
    return send_chunk(all, count + 1);
}

HttpWriter::TryResult HttpWriter::try_send_chunk(const struct iovec* buffers, int count)
{
    char line[32];
    struct iovec iov[kMaxChunkBuffers + 2];
    const int parts = FrameChunk(buffers, count, line, iov);
    if (parts < 0)
        return kSendFailed;
    if (parts == 0)
        return kSentWhole;
    size_t done = 0;
    if (rest_.empty())
    {
        const ssize_t sent = sockio::SendNow(fd_, iov, parts);
        if (sent < 0)
            return kSendFailed;
        done = static_cast<size_t>(sent);
    }
    // What did not go out waits, in order, behind what already waits.
    size_t skip = done;
    for (int i = 0; i < parts; ++i)
    {
        const size_t from = skip < iov[i].iov_len ? skip : iov[i].iov_len;
        rest_.append(static_cast<const char*>(iov[i].iov_base) + from, iov[i].iov_len - from);
        skip -= from;
    }
    return rest_.empty() ? kSentWhole : kRestKept;
}

bool HttpWriter::send_rest()
{
    if (rest_.empty())
        return true;
    if (!sockio::SendAll(fd_, rest_.data(), rest_.size(), kSendStallMs))
        return false;
    rest_.clear();
    return true;
}

bool HttpWriter::send_last_chunk()
{
    return send_rest() && sockio::SendAll(fd_, kLastChunk, sizeof(kLastChunk) - 1, kSendStallMs);
}

bool HttpExchange::read_head()
{
    head_ = RequestHeadReader::Read(fd());
    const bool command = port_ == kCommandPort;
    if (command)
        ACE_DEBUG((LM_DEBUG, "%D Request:%s\n", ClipForLog(RedactHeadForLog(head_)).c_str()));
    request_.feed(head_.data(), static_cast<int>(head_.size()));
    if (!SetHeadRefusal(head_, request_, command, response_))
        return true;
    // A connection closed at once (a port probe) is no news.
    const int bytes = static_cast<int>(head_.size());
    if (bytes > 0 && command)
        ACE_DEBUG((LM_INFO, "%D request head refused (%s, %d bytes)\n", response_.status().c_str(), bytes));
    else if (bytes > 0)
        ACE_DEBUG((LM_INFO, "%D frame request head refused (%s, %d bytes)\n", response_.status().c_str(), bytes));
    send_answer(response_);
    return false;
}

bool HttpExchange::admit(bool preflight)
{
    SetDefaultResponseHead(response_, port_ == kCommandPort);
    if (policy_)
    {
        const AccessPolicy::Verdict verdict = policy_->check(request_, sockio::LocalPort(fd()));
        if (verdict != AccessPolicy::kAllowed)
        {
            // Nothing runs for a page the installation does not trust.
            AccessPolicy::LogRefusal(verdict, request_);
            AccessPolicy::Refuse(&response_);
            send_answer(response_);
            return false;
        }
    }
    AccessPolicy::ApplyCors(request_, preflight, &response_);
    return true;
}
