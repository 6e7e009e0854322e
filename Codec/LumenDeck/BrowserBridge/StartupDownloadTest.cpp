#include "StartupDownloadTest.h"

#include <cstring>
#include <sys/stat.h>

#include <ace/Log_Msg.h>

#include "CurlSession.h"
#include "Utils/Configure.h"
#include "Utils/PathUtils.h"
#include "Utils/TextUtils.h"

namespace {

const char kSection[] = "DOWNLOAD_TEST";
const char kDefaultFile[] = "tmp/download_test.flv";
// What a browser playing the stream would send; libcurl sends this one rather than the
// session's own User-Agent option.
const char kBrowserAgent[] =
    "Mozilla/5.0 (Windows NT 6.3; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/80.0.3987.87 Safari/537.36";

std::string HeaderLine(const char* name, const std::string& value)
{
    // Header lines are formatted into a buffer of 1024 bytes; a longer value is cut there.
    char line[1024];
    std::snprintf(line, sizeof(line), "%s: %s", name, value.c_str());
    return line;
}

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

DownloadTestSettings DownloadTestSettings::FromConfigure()
{
    Configure* config = Configure::instance();
    DownloadTestSettings s;
    s.url = config->get_string(kSection, "url");
    s.file = config->get_string(kSection, "file");
    s.origin = config->get_string(kSection, "origin");
    s.referer = config->get_string(kSection, "referer");
    if (s.file.empty())
        s.file = kDefaultFile;
    if (s.file[0] != '/')
        s.file = InstallRoot() + "/" + s.file;
    return s;
}

bool AsksForDownloadTest(int argc, char** argv)
{
    return argc >= 2 && argv && argv[1] && std::strcmp(argv[1], "test") == 0;
}

int RunDownloadTest(const DownloadTestSettings& settings)
{
    if (settings.url.empty())
    {
        ACE_DEBUG((LM_INFO, "%D download test: no [DOWNLOAD_TEST] url is set, nothing is fetched\n"));
        return 0;
    }
    // The folder of the default file may not exist yet; the file itself is opened only when
    // the first body bytes arrive.
    const std::string folder = FolderOf(settings.file);
    if (!folder.empty())
        ::mkdir(folder.c_str(), 0755);

    CurlSession session;
    session.out_path = settings.file;
    if (CURL* handle = session.handle())
    {
        curl_easy_setopt(handle, CURLOPT_URL, settings.url.c_str());
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
    if (!settings.origin.empty())
        session.add_header(HeaderLine("Origin", settings.origin));
    if (!settings.referer.empty())
        session.add_header(HeaderLine("Referer", settings.referer));
    session.add_header(HeaderLine("User-Agent", kBrowserAgent));
    session.add_header(HeaderLine("Accept", "*/*"));
    if (CURL* handle = session.handle())
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, CurlSession::kTimeoutSeconds);
    session.clear_body();
    const CURLcode result = session.perform();
    const long status = session.http_status();
    session.close_file();

    // A live stream never ends, so a working test ends by the time-out with a file that holds
    // the stream's first seconds.
    ACE_DEBUG((LM_INFO, "%D download test: %s -> %s: %s (HTTP %d), %Q bytes written\n",
               RedactUrl(settings.url).c_str(), settings.file.c_str(), curl_easy_strerror(result),
               static_cast<int>(status), static_cast<ACE_UINT64>(session.out_bytes())));
    return 0;
}
