#include "HttpSess_Helper.h"

#include <exception>

#include <ace/Log_Msg.h>

#include "HttpSessErrorCode.h"
#include "LogRedact.h"
#include "Utils/TextUtils.h"

// jsoncpp's classic reader and styled writer give the reply layout the page expects.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

HttpSess_Helper::HttpSess_Helper(const std::string& body, Json::Value& request, Json::Value& reply,
                                 ReplyCarrier& carrier, int& code)
    : request_(request), reply_(reply), carrier_(carrier), code_(code)
{
    bool ok = false;
    try
    {
        Json::Reader reader;
        ok = reader.parse(body, request_) && request_.isObject();
    }
    catch (const std::exception& e)
    {
        // Nesting beyond the reader's limit and its like.
        ACE_DEBUG((LM_INFO, "%D request body refused: %s\n", EscapeForLog(e.what()).c_str()));
        ok = false;
    }
    if (!ok)
        request_ = Json::Value(Json::objectValue);
    code_ = ok ? SESS_ERR_SUCCESS : SESS_ERR_PARAMETER;
}

std::string HttpSess_Helper::ReplyText(Json::Value& reply, int code)
{
    reply["error"] = code;
    // A handler may have given its own text for a code (a snapshot that was not written).
    const char* text = HttpSessErrorText(code);
    if (text && !reply.isMember("message"))
        reply["message"] = text;
    Json::StyledWriter writer;
    return writer.write(reply);
}

HttpSess_Helper::~HttpSess_Helper()
{
    try
    {
        std::string text = ReplyText(reply_, code_);
        Json::StyledWriter writer;
        ACE_DEBUG((LM_INFO, "%D resp:%s\n", ClipForLog(writer.write(RedactJsonValue(reply_))).c_str()));
        carrier_.set_reply_text(SystemToUtf8(text));
    }
    catch (...)
    {
        ACE_ERROR((LM_ERROR, "%D reply could not be written\n"));
    }
}

#pragma GCC diagnostic pop
