// One ini settings reader per module (an ACE singleton with hidden visibility, so every
// plug-in has its own). Values are read once per key and cached for the process.
#pragma once

#include <map>
#include <string>

#include <ace/Singleton.h>
#include <ace/Thread_Mutex.h>

class Configure
{
public:
    static Configure* instance();

    // Points the reader at an ini file; values read before stay cached as they were.
    void set_file(const char* path);
    std::string file();

    // "" when the file, section or key is missing; at most 1023 characters are kept.
    std::string get_string(const char* section, const char* key);
    // `default_value` when the value is empty, else its leading integer (atoi rules).
    int get_int(const char* section, const char* key, int default_value);
    // Caches and writes the value; returns non-zero when the file write succeeded.
    int set_string(const char* section, const char* key, const char* value);

    enum { kMaxValue = 1023 };

private:
    friend class ACE_Singleton<Configure, ACE_Thread_Mutex>;
    Configure() = default;

    ACE_Thread_Mutex mutex_;
    std::string file_;
    std::map<std::string, std::string> cache_;
};
