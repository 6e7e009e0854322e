#include "SnapshotFile.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <ace/Log_Msg.h>

#include "Utils/PathPolicy.h"
#include "Utils/TextUtils.h"

namespace snapshot_file {

namespace {

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
    size_t n = std::strlen(suffix);
    if (text.size() < n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i])
            return false;
    return true;
}

}  // namespace

bool NameAllowed(const std::string& path, std::string* reason)
{
    if (!EndsWithNoCase(path, ".jpg") && !EndsWithNoCase(path, ".jpeg"))
    {
        *reason = "not a .jpg or .jpeg name";
        return false;
    }
    return true;
}

int WriteBelow(const std::string& root, const std::string& path, const std::vector<unsigned char>& jpeg)
{
    if (path.empty())
        return -1;
    // The path is the page's text: it is logged masked like any other.
    const std::string shown = RedactUrlsInText(path);
    std::string reason;
    if (!NameAllowed(path, &reason))
    {
        ACE_ERROR((LM_ERROR, "%D snapshot file refused (%s): %s\n", RedactUrlsInText(reason).c_str(), shown.c_str()));
        return -1;
    }
    int fd = path_policy::OpenBelowRoot(root, path, &reason);
    if (fd < 0)
    {
        ACE_ERROR((LM_ERROR, "%D snapshot file refused (%s): %s\n", RedactUrlsInText(reason).c_str(), shown.c_str()));
        return -1;
    }
    int rc = 0;
    size_t done = 0;
    while (done < jpeg.size())
    {
        ssize_t n = ::write(fd, jpeg.data() + done, jpeg.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            rc = -1;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (rc != 0)
        ACE_ERROR((LM_ERROR, "%D snapshot file %s could not be written: %s\n", shown.c_str(), std::strerror(errno)));
    if (::close(fd) != 0 && rc == 0)
        rc = -1;
    return rc;
}

int Write(const std::string& path, const std::vector<unsigned char>& jpeg)
{
    if (path.empty())
        return -1;
    return WriteBelow(path_policy::SnapshotRoot(), path, jpeg);
}

}  // namespace snapshot_file
