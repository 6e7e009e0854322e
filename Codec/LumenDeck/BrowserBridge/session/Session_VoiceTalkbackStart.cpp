#include "Session_VoiceTalkback.h"

#include <ace/Log_Msg.h>

#include "JsonCommandCall.h"
#include "TalkbackServerQuery.h"
#include "Utils/SessionEndpoint.h"
#include "Utils/TextUtils.h"
#include "av_stream/AVStreamAttemper.h"

// The answers: 0 once the session runs (the talkback server has taken talkbackPlay); the
// management server's own non-zero code and text when it refuses; -14 when it cannot be
// reached, does not answer JSON within 10 s or names no usable address, and when the
// talkback server it names cannot be reached or refuses the talkback; -16 when the session
// cannot start here (no audio device). A failed start leaves no session behind.
int Session_VoiceTalkbackStart::handle_command(const std::string& command, std::string& body, ReplyCarrier& carrier)
{
    JsonCommandCall call(command, body, carrier);
    std::string token, cms_url, chann_sn;
    if (!ReadTalkbackKeys(call, "talkback_start", &token, &cms_url, &chann_sn))
        return -1;
    if (!IsManagementServerUrl(cms_url))
    {
        ACE_DEBUG((LM_INFO, "%D talkback_start: cms_url is no http or https URL\n"));
        call.code = SESS_ERR_PARAMETER;
        return -1;
    }

    std::string ipaddr, message;
    int port = 0, stream_idx = 0, code = 0;
    if (QueryTalkbackServer(token, cms_url, chann_sn, &ipaddr, &port, &stream_idx, &code, &message) != 0)
    {
        call.code = kTalkbackServerNoAnswer;
        call.reply["message"] = kTalkbackServerNoAnswerText;
        return -1;
    }
    if (code != 0)  // the management server's own refusal, passed on
    {
        call.code = code;
        if (!message.empty())
            call.reply["message"] = message;
        return -1;
    }
    if (!session_endpoint::IsSafeHost(ipaddr) || !session_endpoint::IsValidPort(port))
    {
        ACE_ERROR((LM_ERROR, "%D talkback_start %s: the management server named no usable talkback server\n",
                   RedactUrlsInText(chann_sn).c_str()));
        call.code = kTalkbackServerNoAnswer;
        call.reply["message"] = "no talkback server";
        return -1;
    }
    const int started = AVStreamAttemper::instance()->start(chann_sn, ipaddr, port);
    if (started == kTalkbackServerUnreachable || started == kTalkbackServerRefused)
    {
        call.code = kTalkbackServerNoAnswer;
        call.reply["message"] = started == kTalkbackServerRefused ? "talkback server refused the talkback"
                                                                  : "talkback server cannot be reached";
        return -1;
    }
    if (started != kTalkbackStarted)
    {
        call.code = SESS_ERR_PLAYER;
        call.reply["message"] = "talkback cannot start (no audio device?)";
        return -1;
    }
    return 0;
}
