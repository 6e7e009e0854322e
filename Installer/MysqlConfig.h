// config_mysql: points the database server's configuration file <folder>/my.ini at the data
// folder <folder>/data, keeping everything else in the file as it is.
#pragma once

#include <string>

// The data folder written for `folder`: absolute (a relative folder is taken in the current
// folder), "\" turned into "/", followed by "/data".
std::string MysqlDataFolder(const std::string& folder);

// Writes [mysqld] datadir into <folder>/my.ini (creating the file or the section when
// missing). Returns 0; -1 with a message on stderr when the folder does not exist or the file
// cannot be written.
int ConfigMysql(const std::string& folder);
