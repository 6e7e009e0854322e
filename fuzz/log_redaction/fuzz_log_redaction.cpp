// Fuzz target: arbitrary text through every log mask, and two properties: a password made from
// the input never survives, and no masked text can break its log line. The input becomes the
// password of URLs and of a secret member of a request body (written by a JSON writer, so
// every character is possible); the masked body, parsed or raw, must not show the marker
// inside the password. Every text made for the log holds no control character, and escaping
// it again changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <json/json.h>

#include "LogRedact.h"
#include "Utils/TextUtils.h"

namespace {

const char* const kMarker = "Zq9Wm";

void ExpectMasked(const std::string& masked, const char* where)
{
    if (masked.find(kMarker) != std::string::npos)
    {
        fprintf(stderr, "%s kept the password: %s\n", where, masked.c_str());
        abort();
    }
}

void ExpectOneLine(const std::string& logged, const char* where)
{
    for (char c : logged)
    {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        {
            fprintf(stderr, "%s left a control character: %s\n", where, logged.c_str());
            abort();
        }
    }
    if (EscapeForLog(logged) != logged)
    {
        fprintf(stderr, "%s is changed by a second escape: %s\n", where, logged.c_str());
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ExpectOneLine(RedactJsonForLog(text), "RedactJsonForLog");
    ExpectOneLine(RedactForLog(text), "RedactForLog");
    ExpectOneLine(RedactHeadForLog(text), "RedactHeadForLog");
    ExpectOneLine(RedactUrl(text), "RedactUrl");
    ExpectOneLine(RedactUrlsInText(text, false), "RedactUrlsInText");
    ExpectOneLine(RedactUrlsInText(text, true), "RedactUrlsInText(raw)");
    ExpectOneLine(EscapeForLog(text), "EscapeForLog");
    MaskUrlsInText(text, true);
    ClipForLog(RedactForLog(text), 64);

    // A password of any characters, the marker in its middle. Only a password that holds a "/"
    // and then a "?" may make a URL whose "@" reads as part of its query ("rtsp://u:1/?a=b@h",
    // see RedactUrl), so URL passwords drop "?"; the secret member takes the input as it is.
    const std::string password = text.substr(0, size / 2) + kMarker + text.substr(size / 2);
    std::string url_password;
    for (char c : password)
        if (c != '?')
            url_password += c;
    Json::Value body(Json::objectValue);
    body["url"] = "rtsp://admin:" + url_password + "@10.0.0.1:554/live";
    body["chann_sn"] = "cam rtsp://u:" + url_password + "@h/x";
    body["user_pwd"] = password;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    const std::string written = Json::writeString(builder, body);
    ExpectMasked(RedactJsonForLog(written), "RedactJsonForLog");
    ExpectMasked(RedactForLog(written), "RedactForLog");
    ExpectMasked(RedactUrl("rtsp://admin:" + url_password + "@10.0.0.1/x"), "RedactUrl");
    ExpectMasked(RedactUrlsInText("sn rtsp://admin:" + url_password + "@10.0.0.1/x"), "RedactUrlsInText");
    return 0;
}
