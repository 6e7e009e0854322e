// One call of a JSON command handler: the parsed request, the reply with its "method", and
// the result code, inside the reply scope that writes them to the carrier when the handler
// returns. Handlers read their keys through read_keys() and then fill reply["data"].
#pragma once

#include <string>

#include <json/json.h>

#include "CommandKeys.h"
#include "HttpSessErrorCode.h"
#include "HttpSess_Helper.h"
#include "ReplyCarrier.h"

class JsonCommandCall
{
public:
    JsonCommandCall(const std::string& command, const std::string& body, ReplyCarrier& carrier)
        : code(SESS_ERR_UNSET), scope_(body, request, reply, carrier, code)
    {
        reply["method"] = command;
    }

    JsonCommandCall(const JsonCommandCall&) = delete;
    JsonCommandCall& operator=(const JsonCommandCall&) = delete;

    // True when the body was a JSON object.
    bool parsed() const { return code == SESS_ERR_SUCCESS; }

    // Runs `read` (false when it refused a key) while the code stands at "parameter fail";
    // true, with the code at success, when the body parsed and every key was taken.
    template <class Read>
    bool read_keys(const char* name, Read read)
    {
        if (!parsed())
            return false;
        code = SESS_ERR_PARAMETER;
        if (!ReadCommandKeys(name, read))
            return false;
        code = SESS_ERR_SUCCESS;
        return true;
    }

    // Declared before the scope, which refers to them and must go first.
    Json::Value request;
    Json::Value reply;
    int code;

private:
    HttpSess_Helper scope_;
};
