// printf-style formatting for the stand-ins' call log lines.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

namespace devsim {

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline std::string Format(const char* format, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof(buf), format, args);
    va_end(args);
    return buf;
}

// A text argument for the log: at most `max` bytes of `text` (device records are fixed-size).
inline std::string Bounded(const char* text, size_t max)
{
    size_t n = 0;
    while (n < max && text[n])
        ++n;
    return std::string(text, n);
}

}  // namespace devsim
