#include "TalkbackServerQuery.h"

#include <cctype>
#include <memory>
#include <sstream>

#include <ace/Log_Msg.h>
#include <json/json.h>

#include "CurlSession.h"
#include "Utils/JsoncppHelper.h"
#include "Utils/TextUtils.h"

const char kTalkbackServerNoAnswerText[] = "net connnect error!";

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i)
    {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

std::string RequestText(const std::string& chann_sn, const std::string& token)
{
    Json::Value request(Json::objectValue);
    request["chann_sn"] = chann_sn;
    request["token"] = token;
    Json::StreamWriterBuilder writer;  // styled: one member per line, tab indentation
    return Json::writeString(writer, request);
}

}  // namespace

bool IsManagementServerUrl(const std::string& cms_url)
{
    if (!StartsWithNoCase(cms_url, "http://") && !StartsWithNoCase(cms_url, "https://"))
        return false;
    for (unsigned char c : cms_url)
    {
        if (c <= 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

bool ParseTalkbackServerAnswer(const std::string& body, TalkbackServerAnswer* answer)
{
    Json::CharReaderBuilder builder;
    builder["stackLimit"] = 64;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try
    {
        if (!reader->parse(body.data(), body.data() + body.size(), &root, &errors))
            return false;
    }
    catch (const std::exception&)
    {
        return false;
    }
    using namespace JsoncppHelper;
    get_int_strict(root, "error", answer->code);
    get_string(root, "message", answer->message);
    const Json::Value* data = Member(root, "data");
    if (data && data->isObject())
    {
        get_string(*data, "ipaddr", answer->ipaddr);
        get_int_strict(*data, "port", answer->port);
        get_int_strict(*data, "stream_idx", answer->stream_idx);
    }
    return true;
}

int QueryTalkbackServer(const std::string& token, const std::string& cms_url, const std::string& chann_sn,
                        std::string* ipaddr, int* port, int* stream_idx, int* code, std::string* message)
{
    const std::string url = cms_url + "/sdk/talkback_server_info";
    const std::string text = RequestText(chann_sn, token);
    CurlSession session;
    curl_easy_setopt(session.handle(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(session.handle(), CURLOPT_POST, 1L);
    curl_easy_setopt(session.handle(), CURLOPT_POSTFIELDS, text.c_str());
    curl_easy_setopt(session.handle(), CURLOPT_POSTFIELDSIZE, static_cast<long>(text.size()));
    session.clear_body();
    const CURLcode rc = session.perform();
    session.close_file();

    TalkbackServerAnswer answer;
    answer.code = *code;
    answer.message = *message;
    answer.ipaddr = *ipaddr;
    answer.port = *port;
    answer.stream_idx = *stream_idx;
    if (!ParseTalkbackServerAnswer(session.body(), &answer))
    {
        ACE_ERROR((LM_ERROR, "%D talkback_server_info %s: no answer (%s, http %d)\n", RedactUrl(url).c_str(),
                   curl_easy_strerror(rc), static_cast<int>(session.http_status())));
        *code = kTalkbackServerNoAnswer;
        *message = kTalkbackServerNoAnswerText;
        return -1;
    }
    ACE_DEBUG((LM_INFO, "%D talkback_server_info %s chann_sn:%s -> error:%d ipaddr:%s port:%d\n",
               RedactUrl(url).c_str(), RedactUrlsInText(chann_sn).c_str(), answer.code,
               RedactUrlsInText(answer.ipaddr).c_str(), answer.port));
    *code = answer.code;
    *message = answer.message;
    *ipaddr = answer.ipaddr;
    *port = answer.port;
    *stream_idx = answer.stream_idx;
    return 0;
}
