#include "MIME_Type.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Utils/PathUtils.h"

MIME_Type* MIME_Type::instance()
{
    return ACE_Singleton<MIME_Type, ACE_Thread_Mutex>::instance();
}

MIME_Type::MIME_Type() : types_(Parse(ReadWholeFile(ProgramFilePath("\\config\\MIME.conf")))) {}

std::map<std::string, std::string> MIME_Type::Parse(const std::string& text)
{
    // Each entry is the text up to the next "=", then up to the next CR LF; line ends are
    // ordinary characters inside an entry, so a line without "=" joins the next entry.
    std::map<std::string, std::string> types;
    size_t pos = 0;
    for (;;)
    {
        size_t eq = text.find('=', pos);
        if (eq == std::string::npos)
            break;
        size_t eol = text.find("\r\n", eq + 1);
        if (eol == std::string::npos)
            break;
        types[text.substr(pos, eq - pos)] = text.substr(eq + 1, eol - eq - 1);
        pos = eol + 2;
    }
    return types;
}

std::string MIME_Type::lookup(const std::string& extension, const std::string& default_type) const
{
    auto it = types_.find(extension);
    return it == types_.end() ? default_type : it->second;
}

std::string FileExtension(const std::string& path)
{
    size_t dot = path.find_last_of('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

std::string ReadWholeFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string bytes;
    struct stat st;
    // A folder opens but has no bytes to read.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    {
        char buf[65536];
        for (;;)
        {
            ssize_t n = ::read(fd, buf, sizeof(buf));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
            {
                bytes.clear();
                break;
            }
            if (n == 0)
                break;
            bytes.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return bytes;
}
