// Content types of static files by extension (dot included, exact bytes), loaded once from
// config/MIME.conf: one "ext=type" entry per CR LF ended line.
#pragma once

#include <map>
#include <string>

#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

class MIME_Type
{
public:
    static MIME_Type* instance();

    std::string lookup(const std::string& extension, const std::string& default_type) const;

    // The entries of a MIME.conf text; a later line with the same extension wins.
    static std::map<std::string, std::string> Parse(const std::string& text);

private:
    friend class ACE_Singleton<MIME_Type, ACE_Thread_Mutex>;
    MIME_Type();

    std::map<std::string, std::string> types_;
};

// The text from the path's last "." to its end, dot included; "" without a ".".
std::string FileExtension(const std::string& path);

// The file's bytes; "" when it cannot be opened or read.
std::string ReadWholeFile(const std::string& path);
