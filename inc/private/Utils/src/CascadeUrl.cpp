#include "../CascadeUrl.h"

#include <cstdlib>

int ParseCascadeUrl(std::string url, std::string* host, int* port, int* type)
{
    static const std::string kPrefix = "cascade://";
    // The first "cascade://" is the only candidate: a later one has fewer ":" behind it.
    size_t start = url.find(kPrefix);
    if (start == std::string::npos)
        return -1;
    size_t first = start + kPrefix.size();
    size_t colon1 = url.find(':', first);
    size_t colon2 = colon1 == std::string::npos ? colon1 : url.find(':', colon1 + 1);
    size_t colon3 = colon2 == std::string::npos ? colon2 : url.find(':', colon2 + 1);
    if (colon3 == std::string::npos)
        return -1;
    if (host)
        *host = url.substr(first, colon1 - first);
    if (port)
        *port = std::atoi(url.substr(colon1 + 1, colon2 - colon1 - 1).c_str());
    if (type)
        *type = std::atoi(url.substr(colon2 + 1, colon3 - colon2 - 1).c_str());
    return 0;
}
