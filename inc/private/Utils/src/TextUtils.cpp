#include "../TextUtils.h"

#include <iconv.h>

#include <cctype>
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

// A host[:port] that carries no user-info: empty, a bracketed address with an optional port,
// or a name without ":" or with a numeric port.
bool IsPlainHost(const std::string& host)
{
    if (host.empty())
        return true;
    if (host[0] == '[')
    {
        size_t close = host.find(']');
        if (close == std::string::npos)
            return false;
        std::string rest = host.substr(close + 1);
        return rest.empty() || (rest[0] == ':' && IsPort(rest.substr(1)));
    }
    size_t colon = host.find(':');
    return colon == std::string::npos || IsPort(host.substr(colon + 1));
}

// The "@" that ends the user-info of the URL whose authority starts at `start`, looked for in
// text[start, limit); npos when there is none. Passwords typed into a URL often hold "@",
// "/", "?", "#", blanks or quotes unencoded, so the user-info runs to the last "@". The one
// "@" left alone is one inside the query of a URL whose authority is plainly host[:port]
// followed by a path: no "@" before the "?", a "/" between the host and the "?", and a "="
// between the "?" and the "@" (as in "rtsp://host/live?mail=a@b").
size_t UserInfoEnd(const std::string& text, size_t start, size_t limit)
{
    if (limit <= start)
        return std::string::npos;
    size_t at = text.rfind('@', limit - 1);
    if (at == std::string::npos || at < start)
        return std::string::npos;
    size_t query = text.find('?', start);
    if (query != std::string::npos && query < at)
    {
        const std::string before = text.substr(start, query - start);
        const size_t path = before.find_first_of("/\\");
        if (before.find('@') == std::string::npos && path != std::string::npos)
        {
            const std::string host = before.substr(0, path);
            const size_t eq = text.find('=', query);
            if (IsPlainHost(host) && host.find('#') == std::string::npos && eq != std::string::npos && eq < at)
                return std::string::npos;
        }
    }
    return at;
}

bool IsSchemeChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Length of the "://" (or JSON-escaped ":\/\/") separator at `pos`, 0 when there is none.
size_t SchemeSeparatorAt(const std::string& text, size_t pos, bool json_escapes)
{
    if (text.compare(pos, 3, "://") == 0)
        return 3;
    if (json_escapes && text.compare(pos, 5, ":\\/\\/") == 0)
        return 5;
    return 0;
}

// Where a URL that starts at `start` ends in raw text: at a line break or at a quote that no
// backslash escapes (inside JSON text a password's own quotes are escaped).
size_t RawUrlEnd(const std::string& text, size_t start)
{
    for (size_t i = start; i < text.size(); ++i)
    {
        char c = text[i];
        if (c == '\r' || c == '\n' || (c == '"' && text[i - 1] != '\\'))
            return i;
    }
    return text.size();
}

}  // namespace

std::string RedactUrl(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = UserInfoEnd(url, start, url.size());
    if (at == std::string::npos)
        return url;
    return url.substr(0, start) + "***" + url.substr(at);
}

std::string RedactUrlsInText(const std::string& text, bool raw_text)
{
    std::string out;
    size_t copied = 0;
    size_t pos = 0;
    while ((pos = text.find(':', pos)) != std::string::npos)
    {
        const size_t sep = SchemeSeparatorAt(text, pos, raw_text);
        size_t scheme = pos;
        while (scheme > 0 && IsSchemeChar(text[scheme - 1]))
            --scheme;
        if (sep == 0 || scheme == pos)
        {
            ++pos;
            continue;
        }
        const size_t start = pos + sep;
        const size_t limit = raw_text ? RawUrlEnd(text, start) : text.size();
        const size_t at = UserInfoEnd(text, start, limit);
        if (at == std::string::npos)
        {
            pos = start;
            continue;
        }
        out.append(text, copied, start - copied);
        out += "***";
        copied = at;
        pos = at;
    }
    out.append(text, copied, std::string::npos);
    return out;
}
