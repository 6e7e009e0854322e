#include "SnapshotFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include <ace/Log_Msg.h>

#include "Utils/PathUtils.h"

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

bool HasDotDotComponent(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool PathAllowed(const std::string& path, std::string* reason)
{
    if (path.empty())
    {
        *reason = "empty path";
        return false;
    }
    if (path.find('\0') != std::string::npos)
    {
        *reason = "NUL in path";
        return false;
    }
    if (!EndsWithNoCase(path, ".jpg") && !EndsWithNoCase(path, ".jpeg"))
    {
        *reason = "not a .jpg or .jpeg name";
        return false;
    }
    if (HasDotDotComponent(path))
    {
        *reason = "\"..\" in path";
        return false;
    }
    return true;
}

int Write(const std::string& path, const std::vector<unsigned char>& jpeg)
{
    if (path.empty())
        return -1;
    std::string reason;
    if (!PathAllowed(path, &reason))
    {
        ACE_ERROR((LM_ERROR, "%D snapshot file refused (%s): %s\n", reason.c_str(), path.c_str()));
        return -1;
    }
    const std::string os_path = ToSlashes(path);
    struct stat st;
    if (::lstat(os_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        ACE_ERROR((LM_ERROR, "%D snapshot file refused (not a regular file): %s\n", path.c_str()));
        return -1;
    }
    // O_NOFOLLOW and O_NONBLOCK: a link or pipe put there since the check is refused, not
    // followed or waited on; nothing is truncated before the file is known to be regular.
    int fd = ::open(os_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        ACE_ERROR((LM_ERROR, "%D snapshot file %s cannot be opened: %s\n", path.c_str(), std::strerror(errno)));
        return -1;
    }
    int rc = 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ACE_ERROR((LM_ERROR, "%D snapshot file refused (not a regular file): %s\n", path.c_str()));
        rc = -1;
    }
    else if (::ftruncate(fd, 0) != 0)
    {
        rc = -1;
    }
    else
    {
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
            ACE_ERROR((LM_ERROR, "%D snapshot file %s could not be written: %s\n", path.c_str(),
                       std::strerror(errno)));
    }
    ::close(fd);
    return rc;
}

}  // namespace snapshot_file
