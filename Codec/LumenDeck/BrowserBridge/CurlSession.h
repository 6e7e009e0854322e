// One HTTP exchange over a libcurl easy handle: the management-server query and the download
// test use it. Only http and https are spoken (also across redirects), a transfer lasts at
// most 10 s, and TLS peer and host names are always verified. The response head and body are
// collected as they arrive; with an output path the body goes to that file instead.
#pragma once

#include <cstdio>
#include <string>

#include <curl/curl.h>

class CurlSession
{
public:
    // Bytes of a body collected in memory at most; a longer one ends the transfer.
    static const size_t kMaxBodyBytes = 1 << 20;
    static const long kTimeoutSeconds = 10;

    CurlSession();
    ~CurlSession();

    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    CURL* handle() { return handle_; }

    // Adds one request header line ("Name: value") and sets the list on the handle.
    void add_header(const std::string& line);

    // The transfer's result (CURLE_OK when an answer came; its status in http_status()).
    CURLcode perform();
    long http_status();

    // When set before perform, the body goes to this file (opened "wb" on the first bytes;
    // a file that cannot be opened drops them and the transfer goes on).
    std::string out_path;

    // Closes the output file when one was opened.
    void close_file();

    std::string body() const { return body_text_; }
    const std::string& header_text() const { return header_text_; }
    void clear_body() { body_text_.clear(); }

private:
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);

    CURL* handle_ = nullptr;
    curl_slist* header_list_ = nullptr;
    FILE* out_file_ = nullptr;
    bool out_failed_ = false;
    std::string header_text_;
    std::string body_text_;
};
