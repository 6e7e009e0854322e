// Path helpers: the program folder, the install root and path normalisation.
#pragma once

#include <string>

// Folder of the running executable (not of the calling plug-in), no trailing separator.
std::string ProgramDir();

// ProgramDir() + "/" + relative ("\" in `relative` becomes "/").
std::string ProgramFilePath(const std::string& relative);

// Joins a folder and a path with exactly one "/" (the shell's path-append): leading
// separators of `more` are dropped, as "\www\" appended to a folder gives <folder>/www/.
std::string PathAppend(const std::string& base, const std::string& more);

// Removes the last path component (the file name); "/a/b" -> "/a", "a" -> "".
std::string RemoveFileSpec(const std::string& path);

// Resolves "." and ".." segments and turns "\" into "/"; see the unit tests for the rules.
std::string NormalizePath(const std::string& path);

// Folder of the loaded plug-in manager (normalised); the program folder when it is not loaded.
std::string PluginManagerDir();

// PluginManagerDir() cut three times at its last "/".
std::string InstallRoot();

// Creates every folder of `path` up to its last "/" (the last component is a file name).
// -1 when the path holds no "/".
int MakeDirs(const std::string& path);

// "\" -> "/" (done before every OS call on a path).
std::string ToSlashes(const std::string& path);
