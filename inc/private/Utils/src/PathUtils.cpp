#include "../PathUtils.h"

#include <sys/stat.h>

#include <vector>

#include "../../DadiveR3/Ix_RegisterBank.h"
#include "../Platform.h"

std::string ToSlashes(const std::string& path)
{
    std::string s = path;
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

std::string RemoveFileSpec(const std::string& path)
{
    std::string s = ToSlashes(path);
    size_t slash = s.find_last_of('/');
    if (slash == std::string::npos)
        return std::string();
    if (slash == 0)
        return "/";
    return s.substr(0, slash);
}

std::string PathAppend(const std::string& base, const std::string& more)
{
    std::string m = ToSlashes(more);
    if (base.empty())
        return m;
    std::string b = ToSlashes(base);
    while (b.size() > 1 && b.back() == '/')
        b.pop_back();
    size_t skip = 0;
    while (skip < m.size() && m[skip] == '/')
        ++skip;
    if (skip == m.size())
        return b + (m.empty() ? "" : "/");
    return b + "/" + m.substr(skip);
}

std::string ProgramDir()
{
    return RemoveFileSpec(os::ModuleFileName(nullptr));
}

std::string ProgramFilePath(const std::string& relative)
{
    return PathAppend(ProgramDir(), relative);
}

std::string NormalizePath(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::vector<std::string> segments;
    std::string current;
    bool trailing = false;
    for (size_t i = 0; i < path.size(); ++i)
    {
        char c = path[i];
        if (c == '/' || c == '\\')
        {
            segments.push_back(current);
            current.clear();
            trailing = (i + 1 == path.size());
        }
        else
        {
            current += c;
        }
    }
    if (!trailing)
        segments.push_back(current);

    std::string result;
    int pending = 0;
    for (size_t i = segments.size(); i-- > 0;)
    {
        const std::string& seg = segments[i];
        if (seg == ".")
            continue;
        if (seg == "..")
        {
            ++pending;
            continue;
        }
        if (pending > 0)
        {
            --pending;
            continue;
        }
        result = "/" + seg + result;
    }
    if (!segments.empty())
        result = result.size() <= 1 ? std::string() : result.substr(1);
    if (trailing)
        result += "/";
    return result;
}

std::string PluginManagerDir()
{
    HMODULE manager = os::FindLoadedModule(X_PLUGIN_MANAGER_NAME);
    std::string file = manager ? os::ModuleFileName(manager) : os::ModuleFileName(nullptr);
    return NormalizePath(RemoveFileSpec(file));
}

std::string InstallRoot()
{
    std::string dir = PluginManagerDir();
    for (int i = 0; i < 3; ++i)
    {
        size_t slash = dir.find_last_of('/');
        if (slash != std::string::npos)
            dir = dir.substr(0, slash);
    }
    return dir;
}

int MakeDirs(const std::string& path)
{
    size_t last = path.find_last_of('/');
    size_t first = path.find('/');
    if (last == std::string::npos)
        return -1;
    size_t pos = first;
    if (pos > 0 && path[pos - 1] == ':')
        pos = path.find('/', pos + 1);
    for (; pos != std::string::npos && pos <= last; pos = path.find('/', pos + 1))
    {
        if (pos == 0)
            continue;  // the root itself
        std::string dir = path.substr(0, pos);
        struct stat st;
        if (stat(dir.c_str(), &st) != 0)
            mkdir(dir.c_str(), 0755);  // a failure shows up when the file is opened
    }
    return 0;
}
