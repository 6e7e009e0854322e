// The scope every JSON command handler runs in: it parses the body at its start and, on
// every way out, writes the result code, its text and the styled reply into the carrier.
#pragma once

#include <string>

#include <json/json.h>

#include "ReplyCarrier.h"

class HttpSess_Helper
{
public:
    // Parses `body` into `request`; `code` becomes 0 for a JSON object and -11 otherwise
    // (not JSON, or JSON that is not an object: a command's arguments are members).
    HttpSess_Helper(const std::string& body, Json::Value& request, Json::Value& reply,
                    ReplyCarrier& carrier, int& code);
    ~HttpSess_Helper();

    HttpSess_Helper(const HttpSess_Helper&) = delete;
    HttpSess_Helper& operator=(const HttpSess_Helper&) = delete;

    // The styled reply text of `reply` with `code` and its message filled in.
    static std::string ReplyText(Json::Value& reply, int code);

private:
    Json::Value& request_;
    Json::Value& reply_;
    ReplyCarrier& carrier_;
    int& code_;
};
