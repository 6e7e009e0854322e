// Texts as they may be logged: passwords, tokens and the user:password part of URLs are
// replaced by "***" before a request or reply reaches the log.
#pragma once

#include <string>

// JSON members and query parameters named like a secret (user_pwd, token, password, pwd,
// passwd; any letter case) get "***" as value; "scheme://user:password@" becomes
// "scheme://***@". Works on any text, valid JSON or not.
std::string RedactForLog(const std::string& text);

// A request head: as RedactForLog, and the values of Authorization, Proxy-Authorization
// and Cookie header lines become "***".
std::string RedactHeadForLog(const std::string& head);

// At most `limit` bytes of `text`, with a note of the full length when cut.
std::string ClipForLog(const std::string& text, size_t limit = 3000);
