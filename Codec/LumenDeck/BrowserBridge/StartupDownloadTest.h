// The download test that BridgeHost runs at start-up when its first argument is "test": an
// HTTP-FLV live stream from a web server into a local file, for at most the HTTP client's
// 10 s, to show that the client, name resolution and the network path work from this PC.
// What it fetches comes from configure.ini [DOWNLOAD_TEST] (url, file, origin, referer);
// without a url nothing is fetched.
#pragma once

#include <string>

struct DownloadTestSettings
{
    std::string url;      // http(s) URL of a live FLV stream
    std::string file;     // the local file that receives the body
    std::string origin;   // Origin header (the web origin of a page that plays the stream)
    std::string referer;  // Referer header (that page's address)

    // From [DOWNLOAD_TEST]; a relative file is taken below the install root, and the default
    // is <install root>/tmp/download_test.flv.
    static DownloadTestSettings FromConfigure();
};

// True for the one first argument that asks for the test: "test", byte for byte.
bool AsksForDownloadTest(int argc, char** argv);

// Fetches for at most 10 s and returns 0 whatever happened; the outcome goes to the log.
int RunDownloadTest(const DownloadTestSettings& settings);
