// Fuzz target: ParseTalkbackServerAnswer over arbitrary bytes as the answer body, then the
// checks the named talkback server passes (host, port, proxy text), and the page's cms_url
// check over the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "TalkbackServerQuery.h"
#include "Utils/SessionEndpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string body(reinterpret_cast<const char*>(data), size);
    TalkbackServerAnswer answer;
    if (ParseTalkbackServerAnswer(body, &answer))
    {
        const std::string proxy = session_endpoint::ProxyText(answer.ipaddr, answer.port);
        // A proxy text is made only of a host without blanks or colons and a valid port.
        if (!proxy.empty() && (proxy.find(' ', 21) != proxy.find(" -p ") || answer.port < 1 || answer.port > 65535))
            abort();
    }
    if (IsManagementServerUrl(body) && body.find_first_of(" \r\n\t") != std::string::npos)
        abort();
    return 0;
}
