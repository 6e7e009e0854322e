// Where files that a page names (snapshots, downloads) may be written: only below a root
// folder the installation chose, never through a symbolic link and never over anything but a
// regular file of one name. The path comes from the page, so every rule is checked on the
// file system itself while the file is opened, not on the text alone.
#pragma once

#include <string>

namespace path_policy {

// Opens for writing (created, or truncated when it exists) the file that `requested` names
// below `root`: a relative path is taken below the root, an absolute one must lie inside it;
// a ".." component is refused; every folder on the way must exist and is opened from the
// root with O_NOFOLLOW (openat), so a symbolic link among them is refused; an existing entry
// of the file's name must be a regular file with no other hard link (another name of it may
// lie outside the root). "\" counts as "/"; the root itself is created when missing.
// Returns the descriptor (the caller closes it), or -1 with a short reason for the log in
// *reason (it may quote the page's names: log it escaped). With kKeepContent an existing file
// is not emptied: the caller decides first whether it may be (and then truncates it itself).
enum Content
{
    kEmptyIt,
    kKeepContent,
};
int OpenBelowRoot(const std::string& root, const std::string& requested, std::string* reason,
                  Content content = kEmptyIt);

// The root for one kind of file: the `key` of [FILES] in configure.ini, or `default_folder`
// when absent; a relative value is taken below the install root.
std::string RootFromSettings(const char* key, const char* default_folder);

// The snapshot root ([FILES] snapshot_root, default <install root>/snapshots) and the download
// root ([FILES] download_root, default <install root>/downloads).
std::string SnapshotRoot();
std::string DownloadRoot();

}  // namespace path_policy
