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

// The searches of one text's URL masks. The URLs of a text are looked at from left to right,
// so every search starts at or after the one before and a result is kept while it still
// answers: the cost stays linear in the text, whatever it holds.
class UrlSearch
{
public:
    explicit UrlSearch(const std::string& text) : text_(text) {}

    // The "@" that ends the user-info of the URL whose authority starts at `start`, looked for
    // in text[start, limit); npos when there is none. Passwords typed into a URL often hold
    // "@", "/", "?", "#", blanks or quotes unencoded, so the user-info runs to the last "@".
    // The one "@" left alone is one inside the query of a URL whose authority is plainly
    // host[:port] followed by a path: no "@" before the "?", a "/" between the host and the
    // "?", and a "=" between the "?" and the "@" (as in "rtsp://host/live?mail=a@b").
    size_t user_info_end(size_t start, size_t limit)
    {
        if (limit <= start)
            return std::string::npos;
        const size_t at = last_at(start, limit);
        if (at == std::string::npos)
            return std::string::npos;
        const size_t query = next(query_, "?", start);
        if (query == std::string::npos || query >= at)
            return at;
        const size_t early_at = next(at_, "@", start);
        const size_t path = next(slash_, "/\\", start);
        if (early_at < query || path >= query)
            return at;
        const std::string host = text_.substr(start, path - start);
        if (!IsPlainHost(host) || host.find('#') != std::string::npos)
            return at;
        const size_t eq = next(eq_, "=", query);
        return eq != std::string::npos && eq < at ? std::string::npos : at;
    }

    // Where a URL that starts at `start` ends in raw text: at a line break or at a quote that
    // no backslash escapes (inside JSON text a password's own quotes are escaped).
    size_t raw_end(size_t start)
    {
        if (raw_from_ != std::string::npos && start >= raw_from_ && start <= raw_end_)
            return raw_end_;
        raw_from_ = start;
        raw_end_ = text_.size();
        for (size_t i = start; i < text_.size(); ++i)
        {
            char c = text_[i];
            if (c == '\r' || c == '\n' || (c == '"' && (i == 0 || text_[i - 1] != '\\')))
            {
                raw_end_ = i;
                break;
            }
        }
        return raw_end_;
    }

private:
    struct Next
    {
        size_t from = std::string::npos;
        size_t pos = std::string::npos;
    };

    // The first of `chars` at or after `from`.
    size_t next(Next& n, const char* chars, size_t from)
    {
        if (n.from == std::string::npos || from < n.from || from > n.pos)
        {
            n.from = from;
            n.pos = text_.find_first_of(chars, from);
        }
        return n.pos;
    }

    // The last "@" in text[start, limit), looked for once per limit.
    size_t last_at(size_t start, size_t limit)
    {
        if (limit != at_limit_)
        {
            at_limit_ = limit;
            last_at_ = std::string::npos;
            for (size_t i = limit; i > start; --i)
            {
                if (text_[i - 1] == '@')
                {
                    last_at_ = i - 1;
                    break;
                }
            }
        }
        return last_at_ != std::string::npos && last_at_ >= start ? last_at_ : std::string::npos;
    }

    const std::string& text_;
    Next query_, at_, slash_, eq_;
    size_t at_limit_ = std::string::npos;
    size_t last_at_ = std::string::npos;
    size_t raw_from_ = std::string::npos;
    size_t raw_end_ = std::string::npos;
};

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

}  // namespace

std::string EscapeForLog(const std::string& text)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // U+0085 is C2 85 in UTF-8, U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
        {
            out += "\\u0085";
            ++i;
            continue;
        }
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8)
        {
            out += text[i + 2] == static_cast<char>(0xA8) ? "\\u2028" : "\\u2029";
            i += 2;
            continue;
        }
        if (c >= 0x20 && c != 0x7F)
        {
            out += static_cast<char>(c);
            continue;
        }
        switch (c)
        {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string RedactUrl(const std::string& url)
{
    const size_t scheme = url.find("://");
    const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    const size_t at = UrlSearch(url).user_info_end(start, url.size());
    if (at == std::string::npos)
        return EscapeForLog(url);
    return EscapeForLog(url.substr(0, start) + "***" + url.substr(at));
}

std::string RedactUrlsInText(const std::string& text, bool raw_text)
{
    return EscapeForLog(MaskUrlsInText(text, raw_text));
}

std::string MaskUrlsInText(const std::string& text, bool raw_text)
{
    std::string out;
    UrlSearch search(text);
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
        const size_t limit = raw_text ? search.raw_end(start) : text.size();
        const size_t at = search.user_info_end(start, limit);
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

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i)
    {
        int hi = 0, lo = 0;
        if (text[i] == '%' && i + 2 < text.size() && (hi = HexDigitValue(text[i + 1])) >= 0 &&
            (lo = HexDigitValue(text[i + 2])) >= 0)
        {
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        }
        else
        {
            out += text[i];
        }
    }
    return out;
}

std::string TrimBlanks(const std::string& text)
{
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    const size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string AsciiUpper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}
