#include "CurlSession.h"

#include <mutex>

#include <ace/Log_Msg.h>

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.3; WOW64; Trident/7.0; MAMIJS; rv:11.0) like Gecko";

// libcurl's process-wide start is not safe to race with other threads' first handles.
void GlobalInitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlSession::CurlSession()
{
    GlobalInitOnce();
    handle_ = curl_easy_init();
    if (!handle_)
    {
        ACE_ERROR((LM_ERROR, "%D curl_easy_init fail\n"));
        return;
    }
    curl_easy_setopt(handle_, CURLOPT_VERBOSE, 0L);
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);  // time-outs without SIGALRM, safe in threads
    curl_easy_setopt(handle_, CURLOPT_DNS_CACHE_TIMEOUT, 86400L);
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT, kTimeoutSeconds);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &CurlSession::OnHeader);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlSession::OnWrite);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
}

CurlSession::~CurlSession()
{
    close_file();
    if (header_list_)
        curl_slist_free_all(header_list_);
    if (handle_)
        curl_easy_cleanup(handle_);
}

void CurlSession::add_header(const std::string& line)
{
    if (curl_slist* list = curl_slist_append(header_list_, line.c_str()))
        header_list_ = list;
    if (handle_)
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, header_list_);
}

CURLcode CurlSession::perform()
{
    if (!handle_)
        return CURLE_FAILED_INIT;
    return curl_easy_perform(handle_);
}

long CurlSession::http_status()
{
    long status = 0;
    if (handle_)
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    return status;
}

void CurlSession::close_file()
{
    if (out_file_)
    {
        std::fclose(out_file_);
        out_file_ = nullptr;
    }
}

size_t CurlSession::OnHeader(char* data, size_t size, size_t count, void* self)
{
    CurlSession* session = static_cast<CurlSession*>(self);
    const size_t bytes = size * count;
    if (session->header_text_.size() + bytes > kMaxBodyBytes)
        return 0;  // a head that never ends
    session->header_text_.append(data, bytes);
    return bytes;
}

size_t CurlSession::OnWrite(char* data, size_t size, size_t count, void* self)
{
    CurlSession* session = static_cast<CurlSession*>(self);
    const size_t bytes = size * count;
    if (!session->out_path.empty())
    {
        if (!session->out_file_ && !session->out_failed_)
        {
            session->out_file_ = std::fopen(session->out_path.c_str(), "wb");
            session->out_failed_ = session->out_file_ == nullptr;
        }
        if (session->out_file_)
            std::fwrite(data, 1, bytes, session->out_file_);
        return bytes;  // a file that cannot be written never stops the transfer
    }
    if (session->body_text_.size() + bytes > kMaxBodyBytes)
        return 0;  // ends the transfer: no answer of ours is this long
    session->body_text_.append(data, bytes);
    return bytes;
}
