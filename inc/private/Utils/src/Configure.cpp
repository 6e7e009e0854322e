#include "../Configure.h"

#include <cstdlib>

#include <ace/Guard_T.h>

#include "../IniFile.h"

Configure* Configure::instance()
{
    return ACE_Singleton<Configure, ACE_Thread_Mutex>::instance();
}

void Configure::set_file(const char* path)
{
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    file_ = path ? path : "";
}

std::string Configure::file()
{
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    return file_;
}

std::string Configure::get_string(const char* section, const char* key)
{
    const std::string s = section ? section : "";
    const std::string k = key ? key : "";
    const std::string cache_key = s + "-" + k;
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    auto it = cache_.find(cache_key);
    if (it != cache_.end())
        return it->second;
    std::string value = ini::ReadString(file_, s, k);
    if (value.size() > kMaxValue)
        value.resize(kMaxValue);
    cache_[cache_key] = value;
    return value;
}

int Configure::get_int(const char* section, const char* key, int default_value)
{
    std::string value = get_string(section, key);
    if (value.empty())
        return default_value;
    return std::atoi(value.c_str());
}

int Configure::set_string(const char* section, const char* key, const char* value)
{
    const std::string s = section ? section : "";
    const std::string k = key ? key : "";
    const std::string v = value ? value : "";
    ACE_Guard<ACE_Thread_Mutex> guard(mutex_);
    cache_[s + "-" + k] = v;
    return ini::WriteString(file_, s, k, v) ? 1 : 0;
}
