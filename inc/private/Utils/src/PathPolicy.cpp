#include "../PathPolicy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "../Configure.h"
#include "../PathUtils.h"

namespace path_policy {

namespace {

// The components of a "/"-separated path, empty and "." components dropped; false when one
// of them is "..".
bool SplitComponents(const std::string& path, std::vector<std::string>* out)
{
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            out->push_back(part);
        start = end + 1;
    }
    return true;
}

// Closes a descriptor when it goes out of scope (unless released).
struct Fd
{
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release()
    {
        int f = fd;
        fd = -1;
        return f;
    }
};

// Opens the folder `name` inside `dir` without following a link.
int OpenFolder(int dir, const std::string& name, std::string* reason)
{
    int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    if (errno == ELOOP || errno == ENOTDIR)
        *reason = "\"" + name + "\" is a symbolic link or no folder";
    else
        *reason = "folder \"" + name + "\" cannot be opened: " + std::strerror(errno);
    return -1;
}

}  // namespace

int OpenBelowRoot(const std::string& root, const std::string& requested, std::string* reason, Content content)
{
    if (requested.empty())
    {
        *reason = "empty path";
        return -1;
    }
    if (requested.find('\0') != std::string::npos)
    {
        *reason = "NUL in path";
        return -1;
    }
    const std::string root_path = ToSlashes(root);
    const std::string path = ToSlashes(requested);
    std::vector<std::string> root_parts;
    std::vector<std::string> parts;
    if (root_path.empty() || root_path[0] != '/' || !SplitComponents(root_path, &root_parts))
    {
        *reason = "the root folder \"" + root + "\" is no absolute path";
        return -1;
    }
    if (!SplitComponents(path, &parts))
    {
        *reason = "\"..\" in path";
        return -1;
    }
    if (path[0] == '/')
    {
        // An absolute path must name something inside the root.
        bool inside = parts.size() > root_parts.size();
        for (size_t i = 0; inside && i < root_parts.size(); ++i)
            inside = parts[i] == root_parts[i];
        if (!inside)
        {
            *reason = "outside the root folder " + root_path;
            return -1;
        }
        parts.erase(parts.begin(), parts.begin() + static_cast<long>(root_parts.size()));
    }
    if (parts.empty())
    {
        *reason = "no file name";
        return -1;
    }

    // The root itself is the installation's choice and may be reached through links.
    MakeDirs(root_path + "/");
    Fd dir(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.fd < 0)
    {
        *reason = "the root folder " + root_path + " cannot be opened: " + std::strerror(errno);
        return -1;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i)
    {
        int next = OpenFolder(dir.fd, parts[i], reason);
        if (next < 0)
            return -1;
        ::close(dir.fd);
        dir.fd = next;
    }

    // O_NOFOLLOW and O_NONBLOCK: a link is refused, a pipe is not waited on; nothing is
    // truncated before the entry is known to be a regular file.
    const std::string& name = parts.back();
    Fd file(::openat(dir.fd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (file.fd < 0)
    {
        *reason = errno == ELOOP ? "\"" + name + "\" is a symbolic link"
                                 : "\"" + name + "\" cannot be opened: " + std::strerror(errno);
        return -1;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        *reason = "\"" + name + "\" is no regular file";
        return -1;
    }
    // A file with another name elsewhere (a hard link) may be one outside the root.
    if (st.st_nlink > 1)
    {
        *reason = "\"" + name + "\" has other hard links";
        return -1;
    }
    if (content == kEmptyIt && ::ftruncate(file.fd, 0) != 0)
    {
        *reason = std::string("cannot be truncated: ") + std::strerror(errno);
        return -1;
    }
    int flags = ::fcntl(file.fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(file.fd, F_SETFL, flags & ~O_NONBLOCK);
    return file.release();
}

std::string RootFromSettings(const char* key, const char* default_folder)
{
    std::string value = ToSlashes(Configure::instance()->get_string("FILES", key));
    if (value.empty())
        value = default_folder;
    if (value[0] == '/')
        return value;
    return PathAppend(InstallRoot(), value);
}

std::string SnapshotRoot()
{
    return RootFromSettings("snapshot_root", "snapshots");
}

std::string DownloadRoot()
{
    return RootFromSettings("download_root", "downloads");
}

}  // namespace path_policy
