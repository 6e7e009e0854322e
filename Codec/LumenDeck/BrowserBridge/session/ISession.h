// Base of every command session. One object per command-table entry serves all
// connections at once: implementations keep no per-call members.
#pragma once

#include <map>
#include <string>

#include <cpprest/http_msg.h>

#include "ReplyCarrier.h"

typedef std::map<std::string, std::string> SessionQuery;

class ISession
{
public:
    virtual ~ISession() {}
    virtual int session_reserved2(int, int) { return -1; }
    // A frame request; frames reach the page through the frame port, so nothing calls it.
    virtual int handle_request(const SessionQuery& query, web::http::http_request& request)
    {
        (void)query;
        (void)request;
        return -1;
    }
    virtual int session_reserved4(int, int, int) { return -1; }
    // A JSON command: `command` is the name it was posted under, `body` the request text in
    // the system code page. The default writes no reply, so the page gets an empty 200.
    virtual int handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
    {
        (void)command;
        (void)body;
        (void)carrier;
        return -1;
    }
    virtual int session_reserved6(int) { return -1; }
};
