#include "DownloadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "SnapshotFile.h"
#include "Utils/PathUtils.h"

namespace download_file {

namespace {
const char* const kContainers[] = {".mp4", ".flv", ".mpeg", ".h264"};
}  // namespace

bool IsContainerName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || dot <= name)
        return false;  // no extension, or a name that is only one
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* container : kContainers)
        if (ext == container)
            return true;
    return false;
}

int Open(const std::string& path, std::string* why)
{
    if (path.empty() || path.find('\0') != std::string::npos)
    {
        *why = "no file name";
        return -1;
    }
    if (!IsContainerName(path))
    {
        *why = "not a .mp4, .flv, .mpeg or .h264 name";
        return -1;
    }
    if (snapshot_file::HasDotDotComponent(path))
    {
        *why = "\"..\" in path";
        return -1;
    }
    const std::string os_path = ToSlashes(path);
    struct stat st;
    if (::lstat(os_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        *why = "not a regular file";
        return -1;
    }
    int fd = ::open(os_path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        *why = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0)
    {
        *why = "not a regular file";
        ::close(fd);
        return -1;
    }
    // Writes wait for the disk; only the open had to be non-blocking (a pipe put there).
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

}  // namespace download_file
