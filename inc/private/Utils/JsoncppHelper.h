// Typed readers of the members of a posted JSON command. Each returns 0 when the member
// could be read and -1 otherwise, logging one line that names the key. A body that is not
// an object has no members: every reader refuses, it never throws.
#pragma once

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ace/Log_Msg.h>
#include <json/json.h>

namespace JsoncppHelper {

// The member `key` of `object`, or null when `object` is not an object or lacks the key.
inline const Json::Value* Member(const Json::Value& object, const std::string& key)
{
    if (!object.isObject())
        return nullptr;
    return object.find(key.data(), key.data() + key.size());
}

// A JSON number that fits an int after truncation toward zero.
inline bool NumberToInt(const Json::Value& v, int& out)
{
    switch (v.type())
    {
    case Json::intValue:
    {
        Json::LargestInt n = v.asLargestInt();
        if (n < INT_MIN || n > INT_MAX)
            return false;
        out = static_cast<int>(n);
        return true;
    }
    case Json::uintValue:
    {
        Json::LargestUInt n = v.asLargestUInt();
        if (n > static_cast<Json::LargestUInt>(INT_MAX))
            return false;
        out = static_cast<int>(n);
        return true;
    }
    case Json::realValue:
    {
        double d = v.asDouble();
        if (!(d > -2147483649.0 && d < 2147483648.0))
            return false;
        out = static_cast<int>(std::trunc(d));
        return true;
    }
    default:
        return false;
    }
}

// A number whose value is whole and within the signed 32-bit range (3.0 included).
inline bool IsWholeInt(const Json::Value& v, int& out)
{
    int n = 0;
    if (!NumberToInt(v, n))
        return false;
    if (v.type() == Json::realValue && std::trunc(v.asDouble()) != v.asDouble())
        return false;
    out = n;
    return true;
}

// The leading decimal integer of a text as atoi reads it (blanks, a sign, digits; no
// digits gives 0); false when the digits do not fit an int.
inline bool TextToInt(const std::string& text, int& out)
{
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return false;
    out = static_cast<int>(n);
    return true;
}

// "%0.16f" of the value: 2.5 gives 2.5000000000000000.
inline std::string double_to_string(double value)
{
    char format[16];
    std::snprintf(format, sizeof(format), "%%0.%df", 16);
    // Large enough for the widest double in fixed notation (309 digits and the fraction).
    char buffer[400];
    std::snprintf(buffer, sizeof(buffer), format, value);
    return buffer;
}

// A number (truncated to int) or a string (its leading integer). Otherwise out = 0 and -1.
inline int get_int(const Json::Value& object, const std::string& key, int& out)
{
    const Json::Value* v = Member(object, key);
    if (v)
    {
        int n = 0;
        if ((v->isNumeric() && NumberToInt(*v, n)) || (v->isString() && TextToInt(v->asString(), n)))
        {
            out = n;
            return 0;
        }
    }
    out = 0;
    ACE_DEBUG((LM_INFO, "%D JSON[\"%s\"] Value IsNotInt(),default:%d\n", key.c_str(), 0));
    return -1;
}

// A number of any kind converted to int; strings are refused. out unchanged on refusal.
inline int get_int_strict(const Json::Value& object, const std::string& key, int& out)
{
    const Json::Value* v = Member(object, key);
    int n = 0;
    if (v && v->isNumeric() && NumberToInt(*v, n))
    {
        out = n;
        return 0;
    }
    ACE_DEBUG((LM_INFO, "%D JSON[\"%s\"] Value IsNotInt()\n", key.c_str()));
    return -1;
}

// A string, or a number as text ("%d" for whole values, double_to_string otherwise).
// Otherwise out = default_text and -1.
inline int get_string_or(const Json::Value& object, const std::string& key, std::string& out,
                         std::string default_text)
{
    const Json::Value* v = Member(object, key);
    if (v && v->isString())
    {
        out = v->asString();
        return 0;
    }
    if (v && v->isNumeric())
    {
        int n = 0;
        out = IsWholeInt(*v, n) ? std::to_string(n) : double_to_string(v->asDouble());
        return 0;
    }
    out = default_text;
    ACE_DEBUG((LM_INFO, "%D JSON[\"%s\"] Value IsNotInt(),default:%s\n", key.c_str(),
               default_text.c_str()));
    return -1;
}

// A string only; out unchanged on refusal.
inline int get_string(const Json::Value& object, const std::string& key, std::string& out)
{
    const Json::Value* v = Member(object, key);
    if (v && v->isString())
    {
        out = v->asString();
        return 0;
    }
    ACE_DEBUG((LM_INFO, "%D JSON[\"%s\"] Value IsNotString()\n", key.c_str()));
    return -1;
}

// An array (its string elements are appended, others skipped) or a single string.
inline int get_string_list(const Json::Value& object, const std::string& key,
                           std::vector<std::string>& out)
{
    const Json::Value* v = Member(object, key);
    if (v && v->isString())
    {
        out.push_back(v->asString());
        return 0;
    }
    if (v && v->isArray())
    {
        for (const Json::Value& item : *v)
            if (item.isString())
                out.push_back(item.asString());
        return 0;
    }
    ACE_DEBUG((LM_INFO, "%D JSON[\"%s\"] Value isNotArray()\n", key.c_str()));
    return -1;
}

}  // namespace JsoncppHelper
