#include "../TextUtils.h"

#include <iconv.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <vector>

#include "../Platform.h"
#include "../SystemCodePage.h"

std::string IntToString(int n)
{
    return std::to_string(n);
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    for (;;)
    {
        size_t hit = text.find(from, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out.append(to);
        pos = hit + from.size();
    }
    out.append(text, pos, std::string::npos);
    return out;
}

std::string StripDebugSuffix(const std::string& name)
{
    size_t slash = name.find_last_of("/\\");
    size_t base = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = name.find('.', base);
    size_t hit = name.find("d.", base);
    if (hit == std::string::npos || dot == std::string::npos || hit + 1 != dot)
        return name;
    return name.substr(0, hit) + name.substr(dot);
}

namespace {

// Converts with iconv; invalid input bytes are skipped rather than ending the conversion.
std::string Convert(const char* to, const char* from, const char* data, size_t len)
{
    if (len == 0)
        return std::string();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::string(data, len);
    std::string out;
    std::vector<char> buf(len * 4 + 16);
    char* in = const_cast<char*>(data);
    size_t in_left = len;
    while (in_left > 0)
    {
        char* o = buf.data();
        size_t o_left = buf.size();
        size_t rc = iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buf.data(), buf.size() - o_left);
        if (rc == static_cast<size_t>(-1))
        {
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL: drop one byte and go on.
            ++in;
            --in_left;
        }
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv_close(cd);
    return out;
}

}  // namespace

std::string ToNarrow(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    return Convert(kSystemCodePage, "WCHAR_T", reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

std::wstring ToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    std::string bytes = Convert("WCHAR_T", kSystemCodePage, text.data(), text.size());
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

std::string GbkToUtf8(const std::string& text)
{
    return Convert("UTF-8", "GBK", text.data(), text.size());
}

std::string Utf8ToGbk(const std::string& text)
{
    return Convert("GBK", "UTF-8", text.data(), text.size());
}

std::string SystemToUtf8(const std::string& text)
{
    if (kSystemCodePageIsUtf8)
        return text;
    return Convert("UTF-8", kSystemCodePage, text.data(), text.size());
}

std::string Utf8ToSystem(const std::string& text)
{
    if (kSystemCodePageIsUtf8)
        return text;
    return Convert(kSystemCodePage, "UTF-8", text.data(), text.size());
}

namespace {
std::string VFormat(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof(small))
        return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&out[0], out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}
}  // namespace

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    return s;
}

void DebugPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string s = VFormat(format, args);
    va_end(args);
    os::DebugOutput(s.c_str());
}

namespace {

// True when `text` is a port number (one or more digits and nothing else).
bool IsPort(const std::string& text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::string RedactUrl(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos)
        end = url.size();
    size_t at = url.rfind('@', end);
    if (at == std::string::npos || at < start)
    {
        // Passwords typed into a URL often hold "/", "?" or "#" unencoded ("Admin#123"),
        // which end the authority early; the URL then fails to open and is logged. The user
        // part still ends at an "@": one before the query, or anywhere when what precedes the
        // early end is no plain host[:port].
        size_t query = url.find('?', start);
        at = url.rfind('@', query == std::string::npos ? url.size() : query);
        if (at == std::string::npos || at < start)
        {
            const std::string authority = url.substr(start, end - start);
            const size_t colon = authority.find(':');
            const bool plain_host = authority.empty() || authority[0] == '[' || colon == std::string::npos ||
                                    IsPort(authority.substr(colon + 1));
            at = plain_host ? std::string::npos : url.rfind('@');
        }
        if (at == std::string::npos || at < start)
            return url;
    }
    return url.substr(0, start) + "***" + url.substr(at);
}
