// Texts as they may be logged: passwords, tokens and the user-info part of URLs are replaced
// by "***" before a request or reply reaches the log (file and console). What the ...ForLog
// texts return is escaped as EscapeForLog does, so it stays on its log line.
#pragma once

#include <string>

#include <json/value.h>

// True for a member or parameter name that holds a secret: user_pwd, password, pwd, passwd,
// token and every name that contains "pwd", "passw", "token" or "secret" (any letter case).
bool IsSecretName(const std::string& name);

// A parsed JSON value with every secret member's value (at any depth) replaced by "***" and
// every URL's user-info in every string value replaced by "***".
Json::Value RedactJsonValue(const Json::Value& value);

// A request body as it may be logged: when it parses as JSON the masks work on the parsed
// value (member names compared after their escapes are undone), and the result is written
// compactly; otherwise the raw-text masks of RedactForLog apply.
std::string RedactJsonForLog(const std::string& text);

// Raw-text masks for any text, valid JSON or not: JSON members and query parameters named
// like a secret get "***" as value; every "scheme://user:password@" becomes "scheme://***@".
std::string RedactForLog(const std::string& text);

// A request head: as RedactForLog, and the values of Authorization, Proxy-Authorization
// and Cookie header lines become "***".
std::string RedactHeadForLog(const std::string& head);

// At most `limit` bytes of `text`, with a note of the full length when cut.
std::string ClipForLog(const std::string& text, size_t limit = 3000);
