#include "LogRedact.h"

#include <strings.h>

#include <cctype>
#include <exception>
#include <memory>
#include <sstream>

#include <json/reader.h>
#include <json/writer.h>

#include "Utils/TextUtils.h"

namespace {

const char* const kMask = "***";

void AppendUtf8(std::string* out, unsigned cp)
{
    if (cp < 0x80)
    {
        *out += static_cast<char>(cp);
    }
    else if (cp < 0x800)
    {
        *out += static_cast<char>(0xC0 | (cp >> 6));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
    else
    {
        *out += static_cast<char>(0xE0 | (cp >> 12));
        *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The text of a JSON string's inside with its escapes undone ("user_\u0070wd" -> "user_pwd").
std::string JsonUnescape(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        if (s[i] != '\\' || i + 1 >= s.size())
        {
            out += s[i];
            continue;
        }
        char e = s[++i];
        switch (e)
        {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u':
        {
            unsigned cp = 0;
            bool ok = i + 4 < s.size();
            for (size_t k = 1; ok && k <= 4; ++k)
            {
                int h = HexDigitValue(s[i + k]);
                ok = h >= 0;
                cp = cp * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
            }
            if (!ok)
            {
                out += "\\u";
                break;
            }
            AppendUtf8(&out, cp);
            i += 4;
            break;
        }
        default: out += e; break;  // \" \\ \/ and anything else stand for themselves
        }
    }
    return out;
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

// Raw JSON text: the value of every member whose (unescaped) name is a secret becomes "***".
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
        std::string name = JsonUnescape(s.substr(i + 1, close - i - 1));
        out.append(s, i, close + 1 - i);
        i = close + 1;
        size_t colon = SkipBlanks(s, i);
        if (colon >= s.size() || s[colon] != ':' || !IsSecretName(name))
            continue;
        size_t value = SkipBlanks(s, colon + 1);
        out.append(s, i, value - i);
        if (value < s.size() && s[value] == '"')
        {
            out += std::string("\"") + kMask + "\"";
            i = JsonStringEnd(s, value) + 1;
        }
        else
        {
            size_t end = value;
            while (end < s.size() && s[end] != ',' && s[end] != '}' && s[end] != ']' && s[end] != '\r' &&
                   s[end] != '\n')
                ++end;
            out += kMask;
            i = end;
        }
    }
    return out;
}

bool EndsQueryValue(char c)
{
    return c == '&' || c == '#' || c == ' ' || c == '"' || c == '\r' || c == '\n' || c == '\\';
}

// "?token=abc&x=1" -> "?token=***&x=1" for every secret-named parameter (names compared after
// percent-decoding); a value that decodes to a URL with user-info is logged decoded and masked.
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
        while (eq < s.size() && (std::isalnum(static_cast<unsigned char>(s[eq])) || s[eq] == '_' || s[eq] == '%' ||
                                 s[eq] == '-' || s[eq] == '.'))
            ++eq;
        if (eq >= s.size() || s[eq] != '=')
            continue;
        size_t end = eq + 1;
        while (end < s.size() && !EndsQueryValue(s[end]))
            ++end;
        const std::string value = s.substr(eq + 1, end - eq - 1);
        if (IsSecretName(PercentDecode(s.substr(i, eq - i))))
        {
            out.append(s, i, eq + 1 - i);
            out += kMask;
            i = end;
            continue;
        }
        const std::string decoded = PercentDecode(value);
        const std::string masked = MaskUrlsInText(decoded);
        if (masked != decoded)
        {
            out.append(s, i, eq + 1 - i);
            out += masked;
            i = end;
        }
    }
    return out;
}

bool StartsWithNoCase(const std::string& s, size_t at, const char* prefix)
{
    size_t n = std::char_traits<char>::length(prefix);
    return s.size() - at >= n && strncasecmp(s.c_str() + at, prefix, n) == 0;
}

}  // namespace

bool IsSecretName(const std::string& name)
{
    static const char* const kParts[] = {"pwd", "passw", "token", "secret"};
    const std::string lower = AsciiLower(name);
    for (const char* part : kParts)
        if (lower.find(part) != std::string::npos)
            return true;
    return false;
}

Json::Value RedactJsonValue(const Json::Value& value)
{
    switch (value.type())
    {
    case Json::stringValue:
    {
        const char* begin = nullptr;
        const char* end = nullptr;
        value.getString(&begin, &end);
        return Json::Value(MaskUrlsInText(std::string(begin, end)));
    }
    case Json::arrayValue:
    {
        Json::Value out(Json::arrayValue);
        for (Json::ArrayIndex i = 0; i < value.size(); ++i)
            out.append(RedactJsonValue(value[i]));
        return out;
    }
    case Json::objectValue:
    {
        Json::Value out(Json::objectValue);
        for (auto it = value.begin(); it != value.end(); ++it)
        {
            const std::string name = it.name();
            // A name may itself carry a URL ("rtsp://a:b@h": 1); the masked name is kept.
            const std::string key = MaskUrlsInText(name);
            out[key] = IsSecretName(name) ? Json::Value(kMask) : RedactJsonValue(*it);
        }
        return out;
    }
    default: return value;
    }
}

std::string RedactJsonForLog(const std::string& text)
{
    Json::Value parsed;
    bool ok = false;
    try
    {
        // The reader the command handlers use, so the log sees the members they see.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Json::Reader reader;
        ok = reader.parse(text, parsed, false) && (parsed.isObject() || parsed.isArray());
#pragma GCC diagnostic pop
    }
    catch (const std::exception&)
    {
        ok = false;
    }
    if (!ok)
        return RedactForLog(text);
    try
    {
        Json::StreamWriterBuilder builder;
        builder["indentation"] = "";
        builder["enableYAMLCompatibility"] = true;  // "name": value
        builder["emitUTF8"] = true;
        return EscapeForLog(Json::writeString(builder, RedactJsonValue(parsed)));
    }
    catch (const std::exception&)
    {
        return RedactForLog(text);
    }
}

std::string RedactForLog(const std::string& text)
{
    return EscapeForLog(RedactQueryParams(MaskUrlsInText(RedactJsonMembers(text), true)));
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
