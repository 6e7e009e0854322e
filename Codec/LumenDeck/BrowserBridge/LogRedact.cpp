#include "LogRedact.h"

#include <strings.h>

#include <cctype>

namespace {

bool IsSecretName(const std::string& name)
{
    static const char* const kNames[] = {"user_pwd", "token", "password", "pwd", "passwd"};
    for (const char* n : kNames)
        if (strcasecmp(name.c_str(), n) == 0)
            return true;
    return false;
}

// End of the JSON string whose opening quote is at `open` (the closing quote's index, or
// the text's end).
size_t JsonStringEnd(const std::string& s, size_t open)
{
    size_t i = open + 1;
    while (i < s.size() && s[i] != '"')
        i += (s[i] == '\\' && i + 1 < s.size()) ? 2 : 1;
    return i;
}

size_t SkipBlanks(const std::string& s, size_t i)
{
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
        ++i;
    return i;
}

std::string RedactJsonMembers(const std::string& s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size())
    {
        if (s[i] != '"')
        {
            out += s[i++];
            continue;
        }
        size_t close = JsonStringEnd(s, i);
        std::string name = s.substr(i + 1, close - i - 1);
        out.append(s, i, close + 1 - i);
        i = close + 1;
        size_t colon = SkipBlanks(s, i);
        if (colon >= s.size() || s[colon] != ':' || !IsSecretName(name))
            continue;
        size_t value = SkipBlanks(s, colon + 1);
        out.append(s, i, value - i);
        if (value < s.size() && s[value] == '"')
        {
            out += "\"***\"";
            i = JsonStringEnd(s, value) + 1;
        }
        else
        {
            size_t end = value;
            while (end < s.size() && s[end] != ',' && s[end] != '}' && s[end] != ']' && s[end] != '\r' &&
                   s[end] != '\n')
                ++end;
            out += "***";
            i = end;
        }
    }
    return out;
}

bool IsSchemeChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// "scheme://user:password@host" -> "scheme://***@host"; also with JSON-escaped slashes.
std::string RedactUrlUserInfo(const std::string& s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size())
    {
        size_t sep_len = 0;
        if (s.compare(i, 3, "://") == 0)
            sep_len = 3;
        else if (s.compare(i, 5, ":\\/\\/") == 0)
            sep_len = 5;
        if (sep_len == 0 || i == 0 || !IsSchemeChar(s[i - 1]))
        {
            out += s[i++];
            continue;
        }
        size_t start = i + sep_len;
        size_t end = start;
        size_t at = std::string::npos;
        while (end < s.size())
        {
            char c = s[end];
            if (c == '/' || c == '?' || c == '#' || c == '"' || c == '\\' || c == ' ' || c == '\t' ||
                c == '\r' || c == '\n' || c == '\'' || c == '<' || c == '>')
                break;
            if (c == '@')
                at = end;
            ++end;
        }
        out.append(s, i, sep_len);
        if (at != std::string::npos)
        {
            out += "***";
            out.append(s, at, end - at);
        }
        else
        {
            out.append(s, start, end - start);
        }
        i = end;
    }
    return out;
}

// "?token=abc&x=1" -> "?token=***&x=1" for every secret-named parameter.
std::string RedactQueryParams(const std::string& s)
{
    std::string out;
    size_t i = 0;
    while (i < s.size())
    {
        char c = s[i];
        out += c;
        ++i;
        if (c != '?' && c != '&' && c != ';')
            continue;
        size_t eq = i;
        while (eq < s.size() && (std::isalnum(static_cast<unsigned char>(s[eq])) || s[eq] == '_'))
            ++eq;
        if (eq >= s.size() || s[eq] != '=' || !IsSecretName(s.substr(i, eq - i)))
            continue;
        out.append(s, i, eq + 1 - i);
        size_t end = eq + 1;
        while (end < s.size() && s[end] != '&' && s[end] != '#' && s[end] != ' ' && s[end] != '"' &&
               s[end] != '\r' && s[end] != '\n' && s[end] != '\\')
            ++end;
        out += "***";
        i = end;
    }
    return out;
}

bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix)
{
    size_t n = std::char_traits<char>::length(prefix);
    return s.size() - at >= n && strncasecmp(s.c_str() + at, prefix, n) == 0;
}

}  // namespace

std::string RedactForLog(const std::string& text)
{
    return RedactQueryParams(RedactUrlUserInfo(RedactJsonMembers(text)));
}

std::string RedactHeadForLog(const std::string& head)
{
    std::string out;
    size_t pos = 0;
    while (pos < head.size())
    {
        size_t eol = head.find('\n', pos);
        size_t next = eol == std::string::npos ? head.size() : eol + 1;
        static const char* const kSecretHeaders[] = {"authorization:", "proxy-authorization:", "cookie:"};
        bool secret = false;
        for (const char* h : kSecretHeaders)
        {
            if (StartsWithNoCase(head, pos, h))
            {
                out.append(head, pos, std::char_traits<char>::length(h));
                out += " ***";
                if (eol != std::string::npos)
                    out += (eol > pos && head[eol - 1] == '\r') ? "\r\n" : "\n";
                secret = true;
                break;
            }
        }
        if (!secret)
            out.append(head, pos, next - pos);
        pos = next;
    }
    return RedactForLog(out);
}

std::string ClipForLog(const std::string& text, size_t limit)
{
    if (text.size() <= limit)
        return text;
    return text.substr(0, limit) + "...(" + std::to_string(text.size()) + " bytes)";
}
