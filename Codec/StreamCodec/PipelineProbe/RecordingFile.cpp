/*
 * Opens output files in steps that leave anything but a regular file untouched: check the path,
 * open without truncating, check the descriptor, then empty it. The stream variant wraps the same
 * descriptor, and WriteAll() completes partial writes.
 */
#include "RecordingFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFileForWriting(const std::string& path, std::string* error)
{
    struct stat st;
    // A failed lstat(), as for a path with nothing there, falls through to open(), which creates
    // the file or reports the reason.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    {
        *error = path + " is not a regular file: left alone";
        return -1;
    }
    // O_NOFOLLOW and O_NONBLOCK: a link or pipe put there since the check is refused, not
    // followed or waited on; nothing is truncated before the file is known to be regular.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return -1;
    }
    // Checks the object actually opened; a pipe that already has a reader would get past
    // O_NONBLOCK.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        *error = path + " is not a regular file: left alone";
        return -1;
    }
    if (::ftruncate(fd, 0) != 0)
    {
        *error = "cannot empty " + path + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

FILE* OpenRegularStreamForWriting(const std::string& path, std::string* error)
{
    const int fd = OpenRegularFileForWriting(path, error);
    if (fd < 0)
        return nullptr;
    // On success the FILE owns the descriptor, and fclose() closes both.
    FILE* file = ::fdopen(fd, "wb");
    if (!file)
    {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        ::close(fd);
    }
    return file;
}

bool WriteAll(int fd, const void* data, size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0)
    {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short write continues where it stopped: 60 of 100 bytes leaves 40.
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}
