// Small text helpers shared by every deliverable.
#pragma once

#include <string>

std::string IntToString(int n);

// Replaces every occurrence of `from` (left to right, never searching inserted text).
// An empty `from` returns the text unchanged.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// "ACE648d.dll" -> "ACE648.dll": drops a "d" before the file name's extension. Works on the
// file name only, so folders holding "d." are left alone.
std::string StripDebugSuffix(const std::string& name);

// Wide <-> narrow (the narrow side in the system code page; UTF-8 here).
std::string ToNarrow(const std::wstring& text);
std::wstring ToWide(const std::string& text);

// System code page <-> UTF-8. The system code page is UTF-8 on Linux, so these are the
// identity for valid UTF-8; GBK conversions stay available for data that really is GBK.
std::string SystemToUtf8(const std::string& text);
std::string Utf8ToSystem(const std::string& text);
std::string GbkToUtf8(const std::string& text);
std::string Utf8ToGbk(const std::string& text);

// printf-style formatting into a std::string (no fixed buffer, nothing truncated).
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats and writes to the debugger output (stderr).
void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from outside (a page, a server, a device) as a log line may carry it: every control
// character (bytes below 0x20 and 0x7F) and the Unicode line breaks U+0085, U+2028 and U+2029
// are written as escapes ("\n", "\r", "\t", "\x1b", "\u2028"), so the text can never start a
// log line of its own. Every other byte stays, backslashes too, so escaping twice changes
// nothing.
std::string EscapeForLog(const std::string& text);

// A URL as it may be logged: its whole user-info ("user:password@" or "user@", whatever
// characters the password holds) is replaced by "***@" and it is escaped as EscapeForLog does.
// Without "://" the text is read as an authority ("admin:pw@host" -> "***@host").
std::string RedactUrl(const std::string& url);

// Every URL inside a text field (a serial number, an address, a path, a log argument) with
// its user-info replaced as RedactUrl does, and the whole escaped as EscapeForLog does.
// With `raw_text` the text is unparsed (a request head or a body that is no JSON): a URL then
// also ends at a line break or an unescaped quote, and JSON-escaped slashes (":\/\/") count as
// "://".
std::string RedactUrlsInText(const std::string& text, bool raw_text = false);
// The same masks without the escapes, for text that an escaping writer (JSON) puts out.
std::string MaskUrlsInText(const std::string& text, bool raw_text = false);

// The value of a hexadecimal digit, or -1.
int HexDigitValue(char c);

// `text` with every %XX escape replaced by its byte; "+" and malformed escapes stay as they are
// (a URL's user part or a query name as a server would read it).
std::string PercentDecode(const std::string& text);

// `text` without the blanks (space, tab, CR, LF) at either end.
std::string TrimBlanks(const std::string& text);

// `text` with its ASCII letters in lower / upper case (protocol names, header and key names).
std::string AsciiLower(std::string text);
std::string AsciiUpper(std::string text);
