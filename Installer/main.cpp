// Installer: "config_mysql <folder>" points the database server's my.ini at <folder>/data;
// otherwise "[script [verbose]]" runs an install script (default install.bat beside the
// program) line by line through /bin/sh.
#include <cstdlib>
#include <cstring>
#include <string>

#include "MysqlConfig.h"
#include "ScriptRunner.h"
#include "Utils/PathUtils.h"

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "config_mysql") == 0)
        return ConfigMysql(argv[2]);

    const std::string program_dir = ProgramDir();
    const std::string script = ScriptPath(program_dir, argc >= 2 ? argv[1] : "install.bat");
    const bool verbose = argc >= 3 && std::atoi(argv[2]) != 0;
    return RunInstallScript(script, program_dir + "/", verbose);
}
