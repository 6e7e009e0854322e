// The management server's answer to "which talkback server serves this channel": a POST of
// {chann_sn, token} to <cms_url>/sdk/talkback_server_info, answered by a JSON object with
// error, message and data {ipaddr, port, stream_idx}.
#pragma once

#include <string>

// The code and text a query leaves when no answer could be read.
enum
{
    kTalkbackServerNoAnswer = -14,
};
extern const char kTalkbackServerNoAnswerText[];  // "net connnect error!"

struct TalkbackServerAnswer
{
    int code = 0;
    std::string message;
    std::string ipaddr;
    int port = 0;
    int stream_idx = 0;
};

// A management-server base URL we may ask: http:// or https:// (any letter case) and no
// blank or control character.
bool IsManagementServerUrl(const std::string& cms_url);

// Reads an answer body into `answer` (members that are missing or of another type leave
// their field as it was); false when the body is not JSON.
bool ParseTalkbackServerAnswer(const std::string& body, TalkbackServerAnswer* answer);

// Asks the management server. 0 when an answer could be read as JSON; -1 otherwise, with
// *code = -14 and *message = "net connnect error!". The token is sent, never logged.
int QueryTalkbackServer(const std::string& token, const std::string& cms_url, const std::string& chann_sn,
                        std::string* ipaddr, int* port, int* stream_idx, int* code, std::string* message);
