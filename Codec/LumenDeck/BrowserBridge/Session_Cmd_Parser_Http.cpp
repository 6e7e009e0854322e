#include "Session_Cmd_Parser_Http.h"

#include <exception>
#include <vector>

#include <ace/Log_Msg.h>
#include <ace/SOCK_Stream.h>
#include <cpprest/base_uri.h>

#include "AccessPolicy.h"
#include "HttpExchange.h"
#include "LogRedact.h"
#include "MIME_Type.h"
#include "SocketIo.h"
#include "StaticFiles.h"
#include "StreamedReply.h"
#include "Utils/TextUtils.h"
#include "session/Session_Factory.h"

const char* const Session_Cmd_Parser_Http::kCommandNotFoundBody =
    "{\r\n"
    "    \"error\": -20,\r\n"
    "    \"server\": \"DU-DUR/2.3\",\r\n"
    "    \"message\": \"command not found\"\r\n"
    "}\r\n";

namespace {

// The request target as the command port reads it: the path as received and its
// percent-decoded segments. False when the target is no URI reference.
struct Target
{
    std::string path;
    std::vector<std::string> segments;
};

bool ParseTarget(const std::string& text, Target* target)
{
    try
    {
        web::uri uri(text);
        target->path = uri.path();
        target->segments = web::uri::split_path(web::uri::decode(uri.path()));
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

}  // namespace

int Session_Cmd_Parser_Http::handle(ACE_SOCK_Stream* stream)
{
    HttpExchange exchange(stream->get_handle(), HttpExchange::kCommandPort, policy_);
    if (!exchange.read_head())
        return 0;
    const HttpRequest& request = exchange.request();

    int cl = ParseIntLoose(request.header("Content-Length"));
    if (cl < 0 || cl > kMaxBody)
    {
        ACE_ERROR((LM_ERROR, "%D if (cl < 0 || cl > 16 * 1000) fai.\n"));
        return -1;
    }
    std::vector<char> buffer(RequestHeadReader::kBufferSize, 0);
    size_t got = sockio::RecvExact(exchange.fd(), buffer.data(), static_cast<size_t>(cl), kBodyWaitMs,
                                   sockio::NowMs() + kBodyWaitMs);
    if (got < static_cast<size_t>(cl))
    {
        ACE_ERROR((LM_ERROR, "%D peer->recv_n(len:%d ret:%d) fail.\n", cl, static_cast<int>(got)));
        return -1;
    }
    const std::string body(buffer.data());  // the text ends at the first NUL

    const std::string method = request.method();
    if (!exchange.admit(method == "OPTIONS"))
        return 0;
    HttpResponse& response = exchange.response();

    Target target;
    int64_t file_bytes = -1;
    const bool target_ok = ParseTarget(request.uri(), &target);
    if (method == "GET" || method == "POST")
    {
        if (!target_ok)
        {
            ACE_DEBUG((LM_INFO, "%D request target refused: %s\n",
                       ClipForLog(RedactForLog(request.uri()), 512).c_str()));
            response.set_body(kCommandNotFoundBody);
        }
        else if (method == "GET")
        {
            file_bytes = serve_static(request, target.path, response);
        }
        else
        {
            std::string name = target.segments.size() >= 2 ? SystemToUtf8(target.segments[1]) : std::string();
            std::string origin;
            AccessPolicy::OriginOf(request, &origin);
            if (serve_command(exchange.fd(), name, body, origin, response))
                return 0;
        }
    }
    else if (method == "OPTION")
    {
        ACE_DEBUG((LM_INFO, "%D request option cmd\n"));
        response.set_body(kCommandNotFoundBody);
    }
    else
    {
        // OPTIONS (a browser's preflight) and other methods.
        response.set_header("Content-Length", "0");
        response.set_header("Content-Type", "application/*");
    }

    std::string text = response.to_text();
    if (file_bytes >= 0)
        ACE_DEBUG((LM_DEBUG, "%D resp  len:%d filesize:%d \n", static_cast<int>(text.size()),
                   static_cast<int>(file_bytes)));
    exchange.send_answer(text);
    return 0;
}

bool Session_Cmd_Parser_Http::serve_command(int fd, const std::string& name, const std::string& body,
                                            const std::string& origin, HttpResponse& response)
{
    ISession* session = nullptr;
    int type = 0;
    if (Session_Factory::instance()->find(name, &session, &type) != 0)
    {
        ACE_DEBUG((LM_INFO, "%D request cmd(%s) NotFound .\n", ClipForLog(RedactUrlsInText(name), 256).c_str()));
        response.set_body(kCommandNotFoundBody);
        return false;
    }
    if (type != SESSION_TYPE_COMMAND)
    {
        ACE_DEBUG((LM_INFO, "%D request type(%d) cmd(%s) NotFound .\n", type, name.c_str()));
        response.set_body(kCommandNotFoundBody);
        return false;
    }

    std::string text = Utf8ToSystem(body);
    ACE_DEBUG((LM_INFO, "%D request: %s\n", ClipForLog(RedactJsonForLog(text)).c_str()));
    ReplyCarrier carrier;
    StreamedReply streamed(fd, carrier, origin);
    try
    {
        session->handle_command(name, text, carrier);
    }
    catch (const std::exception& e)
    {
        ACE_ERROR((LM_ERROR, "%D command %s failed: %s\n", name.c_str(), EscapeForLog(e.what()).c_str()));
    }
    catch (...)
    {
        ACE_ERROR((LM_ERROR, "%D command %s failed: unknown exception\n", name.c_str()));
    }
    if (streamed.finish())
        return true;
    if (!carrier.reply_text().empty())
        response.set_body(carrier.reply_text());
    return false;
}

int64_t Session_Cmd_Parser_Http::serve_static(const HttpRequest& request, const std::string& path,
                                              HttpResponse& response)
{
    const StaticFileSettings settings = StaticFileSettings::Read();
    std::string type = MIME_Type::instance()->lookup(FileExtension(path), "text/html");

    StaticFileChoice choice;
    if (!ChooseStaticFile(settings, path, settings.vhost ? request.header("HOST") : std::string(), &choice))
    {
        ACE_DEBUG((LM_INFO, "%D filepath refused: %s\n", ClipForLog(EscapeForLog(path), 512).c_str()));
        response.set_body(kCommandNotFoundBody);
        return -1;
    }
    ACE_DEBUG((LM_DEBUG, "%D filepath:%d %s\n", choice.folder_path ? 1 : 0, EscapeForLog(choice.file).c_str()));
    if (settings.gzip)
        type += "\r\nContent-Encoding: gzip";

    std::string file = Utf8ToSystem(choice.file);
    if (!ExistsInsideRoot(file, choice.root))
    {
        response.set_body(kCommandNotFoundBody);
        return -1;
    }
    std::string bytes = ReadWholeFile(file);
    response.set_header("Content-Type", type);
    response.set_body(bytes);
    return static_cast<int64_t>(response.body().size());
}
