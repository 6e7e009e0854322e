#include "../IniFile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "../PathUtils.h"
#include "../TextUtils.h"

namespace ini {

namespace {

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

bool IsComment(const std::string& trimmed)
{
    return trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#';
}

// "[name]" -> name; false when the line is no section header.
bool SectionName(const std::string& trimmed, std::string* name)
{
    if (trimmed.size() < 2 || trimmed[0] != '[')
        return false;
    size_t close = trimmed.find(']');
    if (close == std::string::npos)
        return false;
    *name = TrimBlanks(trimmed.substr(1, close - 1));
    return true;
}

// "key = value" -> key, value; false when the line has no "=".
bool KeyValue(const std::string& trimmed, std::string* key, std::string* value)
{
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos)
        return false;
    *key = TrimBlanks(trimmed.substr(0, eq));
    *value = TrimBlanks(trimmed.substr(eq + 1));
    // A value in matching quotes loses them, as the Windows call does.
    if (value->size() >= 2 && ((*value)[0] == '"' || (*value)[0] == '\'') && value->back() == (*value)[0])
        *value = value->substr(1, value->size() - 2);
    return true;
}

// Splits into lines, keeping each line's terminator so untouched lines are rewritten exactly.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos)
        {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start + 1));
        start = nl + 1;
    }
    return lines;
}

bool ReadAll(const std::string& file, std::string* text)
{
    std::ifstream in(ToSlashes(file), std::ios::binary);
    if (!in)
        return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    *text = ss.str();
    return true;
}

// The file a write replaces: the target of a symbolic link, so the link stays a link.
std::string WriteTarget(const std::string& path)
{
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return path;
    std::string target = real;
    std::free(real);
    return target;
}

// Writes `lines` into a new file beside `path` and renames it over `path`, so a crash leaves
// either the old or the new file. The new file keeps the old one's mode and owner (the file
// may hold passwords); a new file gets 0666 less the umask.
bool ReplaceFile(const std::string& path, const std::vector<std::string>& lines)
{
    struct stat old_file;
    const bool existed = stat(path.c_str(), &old_file) == 0;
    static std::atomic<unsigned> serial{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt)
    {
        tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(serial++);
        // O_EXCL: never through a link or into a file someone else put there.
        fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool ok = true;
    if (existed)
    {
        if (fchown(fd, old_file.st_uid, old_file.st_gid) != 0)
        {
            // Only the owner (or root) may give a file away; ours is as good as it gets.
        }
        ok = fchmod(fd, old_file.st_mode & 07777) == 0;
    }
    FILE* f = ok ? fdopen(fd, "wb") : nullptr;
    if (!f)
    {
        close(fd);
        std::remove(tmp.c_str());
        return false;
    }
    for (const std::string& l : lines)
        ok = ok && std::fwrite(l.data(), 1, l.size(), f) == l.size();
    ok = (std::fflush(f) == 0) && ok;
    ok = (fsync(fileno(f)) == 0) && ok;
    ok = (std::fclose(f) == 0) && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0)
    {
        const int error = errno;
        std::remove(tmp.c_str());
        errno = error;
        return false;
    }
    return true;
}

}  // namespace

std::string ReadString(const std::string& file, const std::string& section, const std::string& key,
                       const std::string& fallback)
{
    std::string text;
    if (file.empty() || !ReadAll(file, &text))
        return fallback;
    bool in_section = false;
    for (const std::string& raw : SplitLines(text))
    {
        std::string line = TrimBlanks(raw);
        if (IsComment(line))
            continue;
        std::string name;
        if (SectionName(line, &name))
        {
            in_section = EqualNoCase(name, section);
            continue;
        }
        std::string k, v;
        if (in_section && KeyValue(line, &k, &v) && EqualNoCase(k, key))
            return v;
    }
    return fallback;
}

bool WriteString(const std::string& file, const std::string& section, const std::string& key,
                 const std::string& value)
{
    if (file.empty())
        return false;
    const std::string path = WriteTarget(ToSlashes(file));
    std::string text;
    ReadAll(path, &text);  // a missing file is created
    std::vector<std::string> lines = SplitLines(text);
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::string new_line = key + "=" + value + eol;

    bool in_section = false;
    bool section_found = false;
    size_t insert_at = std::string::npos;  // after the found section's last key line
    bool done = false;
    for (size_t i = 0; i < lines.size() && !done; ++i)
    {
        std::string line = TrimBlanks(lines[i]);
        std::string name;
        if (SectionName(line, &name))
        {
            if (in_section)
                break;  // end of the first matching section
            in_section = EqualNoCase(name, section);
            if (in_section)
            {
                section_found = true;
                insert_at = i + 1;
            }
            continue;
        }
        if (!in_section || IsComment(line))
            continue;
        std::string k, v;
        if (KeyValue(line, &k, &v))
        {
            if (EqualNoCase(k, key))
            {
                lines[i] = new_line;
                done = true;
            }
            else
            {
                insert_at = i + 1;
            }
        }
    }
    if (!done)
    {
        if (section_found)
        {
            lines.insert(lines.begin() + static_cast<long>(insert_at), new_line);
        }
        else
        {
            if (!lines.empty() && !lines.back().empty() && lines.back().back() != '\n')
                lines.back() += eol;
            lines.push_back("[" + section + "]" + eol);
            lines.push_back(new_line);
        }
    }
    // A key line inserted after a last line without terminator needs one before it.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (!lines[i].empty() && lines[i].back() != '\n')
            lines[i] += eol;

    return ReplaceFile(path, lines);
}

}  // namespace ini
