#include "MysqlConfig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Utils/IniFile.h"
#include "Utils/PathUtils.h"
#include "Utils/TextUtils.h"

namespace {

std::string CurrentFolder()
{
    std::string buffer(4096, '\0');
    while (!getcwd(&buffer[0], buffer.size()))
    {
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
    return buffer.c_str();
}

// The option file's form of a value: the server reads "#" as the start of a comment, so a value
// holding one goes in quotes (which the server, and our own reader, take off again).
bool OptionValue(const std::string& value, std::string* written)
{
    if (value.find('#') == std::string::npos)
        *written = value;
    else if (value.find('"') == std::string::npos)
        *written = '"' + value + '"';
    else if (value.find('\'') == std::string::npos)
        *written = "'" + value + "'";
    else
        return false;
    return true;
}

}  // namespace

std::string MysqlDataFolder(const std::string& folder)
{
    std::string base = ReplaceAll(folder, "\\", "/");
    // The server resolves a relative data folder against its own working folder, not ours.
    if (base.empty() || base[0] != '/')
        base = PathAppend(CurrentFolder(), base);
    return PathAppend(base, "data");
}

int ConfigMysql(const std::string& folder)
{
    const std::string dir = ToSlashes(folder);
    struct stat st;
    const char* problem = nullptr;
    if (dir.empty())
        problem = "empty name";
    else if (stat(dir.c_str(), &st) != 0)
        problem = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        problem = "not a directory";
    if (problem)
    {
        std::fprintf(stderr, "config_mysql: %s is no folder (%s)\n", folder.c_str(), problem);
        return -1;
    }
    const std::string ini_file = PathAppend(dir, "my.ini");
    std::string datadir;
    if (!OptionValue(MysqlDataFolder(folder), &datadir))
    {
        std::fprintf(stderr, "config_mysql: %s holds \"#\" and both quote marks: no option file can carry it\n",
                     folder.c_str());
        return -1;
    }
    errno = 0;
    if (!ini::WriteString(ini_file, "mysqld", "datadir", datadir))
    {
        std::fprintf(stderr, "config_mysql: cannot write %s (%s)\n", ini_file.c_str(),
                     errno ? std::strerror(errno) : "write failed");
        return -1;
    }
    return 0;
}
