#include "DownloadFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "Utils/PathPolicy.h"

namespace download_file {

namespace {

const char* const kContainers[] = {".mp4", ".flv", ".mpeg", ".h264"};

// The files downloads are writing, by device and inode, each with the descriptor that writes
// it. Never destroyed: a download thread may still close its file while the process ends.
typedef std::pair<dev_t, ino_t> FileId;
struct FilesWritten
{
    std::mutex lock;
    std::map<FileId, int> fds;
};
FilesWritten& Written()
{
    static FilesWritten* files = new FilesWritten;
    return *files;
}

bool IdOf(int fd, FileId* id)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    *id = FileId(st.st_dev, st.st_ino);
    return true;
}

}  // namespace

bool IsContainerName(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.find_last_of('.');
    // In a.b/clip the dot is at 1 and the name starts at 4, so the dot belongs to a directory; in
    // a/.mp4 both are 2.
    if (dot == std::string::npos || dot <= name)
        return false;  // no extension, or a name that is only one
    std::string ext = path.substr(dot);
    // The cast matters: tolower is undefined for a negative char.
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* container : kContainers)
        if (ext == container)
            return true;
    return false;
}

int OpenBelow(const std::string& root, const std::string& path, std::string* why)
{
    if (path.empty())
    {
        *why = "no file name";
        return -1;
    }
    if (!IsContainerName(path))
    {
        *why = "not a .mp4, .flv, .mpeg or .h264 name";
        return -1;
    }
    // Opened without emptying it: a file another download writes stays as it is.
    const int fd = path_policy::OpenBelowRoot(root, path, why, path_policy::kKeepContent);
    if (fd < 0)
        return -1;
    FileId id;
    if (!IdOf(fd, &id))
    {
        *why = std::string("cannot be read back: ") + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    {
        FilesWritten& files = Written();
        std::lock_guard<std::mutex> guard(files.lock);
        auto held = files.fds.find(id);
        FileId still;
        if (held != files.fds.end() && IdOf(held->second, &still) && still == id)
        {
            *why = "another download is writing this file";
            ::close(fd);
            return -1;
        }
        // A descriptor closed without Close no longer holds its file (nor one with its inode).
        files.fds[id] = fd;
    }
    if (::ftruncate(fd, 0) != 0)
    {
        *why = std::string("cannot be truncated: ") + std::strerror(errno);
        Close(fd);
        return -1;
    }
    return fd;
}

int Close(int fd)
{
    FileId id;
    if (fd >= 0 && IdOf(fd, &id))
    {
        FilesWritten& files = Written();
        std::lock_guard<std::mutex> guard(files.lock);
        auto it = files.fds.find(id);
        if (it != files.fds.end() && it->second == fd)
            files.fds.erase(it);
    }
    return ::close(fd);
}

int Open(const std::string& path, std::string* why)
{
    return OpenBelow(path_policy::DownloadRoot(), path, why);
}

}  // namespace download_file
