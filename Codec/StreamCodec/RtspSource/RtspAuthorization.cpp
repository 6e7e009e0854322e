#include "RtspAuthorization.h"

#include <cctype>
#include <cstdio>
#include <map>
#include <random>

#include <strings.h>

#include "Utils/TextUtils.h"

extern "C" {
#include <libavutil/base64.h>
#include <libavutil/md5.h>
}

namespace {

// `Digest realm="x", nonce="y", qop="auth,auth-int"` -> scheme "digest" and its parameters.
bool ParseChallenge(const std::string& text, std::string* scheme, std::map<std::string, std::string>* params)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    const size_t scheme_begin = i;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    if (i == scheme_begin)
        return false;
    *scheme = AsciiLower(text.substr(scheme_begin, i - scheme_begin));
    while (i < text.size())
    {
        while (i < text.size() && (std::isspace(static_cast<unsigned char>(text[i])) || text[i] == ','))
            ++i;
        const size_t key_begin = i;
        while (i < text.size() && text[i] != '=' && text[i] != ',' && !std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        const std::string key = AsciiLower(text.substr(key_begin, i - key_begin));
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        if (i >= text.size() || text[i] != '=')
        {
            if (key.empty() && i < text.size())
                ++i;
            continue;
        }
        ++i;
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
            ++i;
        std::string value;
        if (i < text.size() && text[i] == '"')
        {
            ++i;
            while (i < text.size() && text[i] != '"')
            {
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                value += text[i++];
            }
            ++i;
        }
        else
        {
            while (i < text.size() && text[i] != ',' && !std::isspace(static_cast<unsigned char>(text[i])))
                value += text[i++];
        }
        if (!key.empty())
            (*params)[key] = value;
    }
    return true;
}

std::string RandomHex(int bytes)
{
    std::random_device device;
    std::string out;
    char two[3];
    for (int i = 0; i < bytes; ++i)
    {
        std::snprintf(two, sizeof(two), "%02x", static_cast<unsigned>(device() & 0xFF));
        out += two;
    }
    return out;
}

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

void Wipe(std::string* text)
{
    volatile char* p = text->empty() ? nullptr : &(*text)[0];
    for (size_t i = 0; p && i < text->size(); ++i)
        p[i] = 0;
    text->clear();
}

}  // namespace

std::string Md5Hex(const std::string& text)
{
    uint8_t digest[16];
    av_md5_sum(digest, reinterpret_cast<const uint8_t*>(text.data()), static_cast<size_t>(text.size()));
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : digest)
    {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

void RtspAuthorization::set_login(const std::string& user, const std::string& password)
{
    user_ = user;
    password_ = password;
}

bool RtspAuthorization::take_challenge(const std::vector<std::string>& challenges)
{
    stale_ = false;
    if (!has_login())
        return false;
    bool basic = false;
    for (const std::string& challenge : challenges)
    {
        std::string scheme;
        std::map<std::string, std::string> params;
        if (!ParseChallenge(challenge, &scheme, &params))
            continue;
        if (scheme == "digest")
        {
            const std::string algorithm = params["algorithm"];
            if (!algorithm.empty() && strcasecmp(algorithm.c_str(), "MD5") != 0 &&
                strcasecmp(algorithm.c_str(), "MD5-sess") != 0)
                continue;  // SHA-256 and others: not answered
            if (params["nonce"].empty())
                continue;
            scheme_ = kDigest;
            realm_ = params["realm"];
            nonce_ = params["nonce"];
            opaque_ = params["opaque"];
            algorithm_ = algorithm;
            const std::string qop = params["qop"];
            qop_auth_ = false;
            for (size_t b = 0; b < qop.size();)
            {
                size_t e = qop.find(',', b);
                if (e == std::string::npos)
                    e = qop.size();
                if (strcasecmp(TrimBlanks(qop.substr(b, e - b)).c_str(), "auth") == 0)
                    qop_auth_ = true;
                b = e + 1;
            }
            stale_ = strcasecmp(params["stale"].c_str(), "true") == 0;
            nonce_count_ = 0;
            return true;
        }
        if (scheme == "basic")
            basic = true;
    }
    if (basic)
    {
        scheme_ = kBasic;
        return true;
    }
    return false;
}

std::string RtspAuthorization::header(const std::string& method, const std::string& uri)
{
    if (scheme_ == kBasic)
    {
        const std::string login = user_ + ":" + password_;
        std::string encoded(AV_BASE64_SIZE(login.size()), '\0');
        av_base64_encode(&encoded[0], static_cast<int>(encoded.size()), reinterpret_cast<const uint8_t*>(login.data()),
                         static_cast<int>(login.size()));
        encoded.resize(std::char_traits<char>::length(encoded.c_str()));
        return "Basic " + encoded;
    }
    if (scheme_ != kDigest)
        return "";
    const std::string cnonce = RandomHex(8);
    char count[9];
    std::snprintf(count, sizeof(count), "%08x", ++nonce_count_);
    std::string ha1 = Md5Hex(user_ + ":" + realm_ + ":" + password_);
    if (strcasecmp(algorithm_.c_str(), "MD5-sess") == 0)
        ha1 = Md5Hex(ha1 + ":" + nonce_ + ":" + cnonce);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    const std::string response = qop_auth_ ? Md5Hex(ha1 + ":" + nonce_ + ":" + count + ":" + cnonce + ":auth:" + ha2)
                                           : Md5Hex(ha1 + ":" + nonce_ + ":" + ha2);
    std::string out = "Digest username=" + Quoted(user_) + ", realm=" + Quoted(realm_) + ", nonce=" + Quoted(nonce_) +
                      ", uri=" + Quoted(uri) + ", response=" + Quoted(response);
    if (!algorithm_.empty())
        out += ", algorithm=" + algorithm_;
    if (!opaque_.empty())
        out += ", opaque=" + Quoted(opaque_);
    if (qop_auth_)
        out += ", qop=auth, nc=" + std::string(count) + ", cnonce=" + Quoted(cnonce);
    Wipe(&ha1);
    return out;
}

void RtspAuthorization::wipe()
{
    Wipe(&password_);
}
