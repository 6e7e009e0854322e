// Result codes of the JSON command replies and the texts of those that have one.
#pragma once

enum HttpSessErrorCode
{
    SESS_ERR_SUCCESS = 0,
    SESS_ERR_USER_OR_PASSWORD = -1,
    SESS_ERR_FILE_NOT_WRITTEN = -1,  // real_snap's file; the reply carries a text of its own
    SESS_ERR_USER_NOT_EXIST = -2,
    SESS_ERR_TOKEN = -7,
    SESS_ERR_DATABASE = -8,
    SESS_ERR_PARAMETER = -11,
    SESS_ERR_AUTH = -13,
    SESS_ERR_PLAYER = -16,          // a player or registry call failed; no text
    SESS_ERR_RECORD_NOT_EXIST = -18,
    SESS_ERR_COMMAND_NOT_FOUND = -20,  // only in the fixed command-not-found body
    SESS_ERR_DATA_REPEAT = -22,
    SESS_ERR_SESSION_LIMIT = -40,   // as many sessions play as [LIMIT] max_sessions allows
    SESS_ERR_UNSET = -255,          // a handler's starting value; no text
};

// The reply's "message" for `code`, or null for codes without a text.
inline const char* HttpSessErrorText(int code)
{
    switch (code)
    {
    case SESS_ERR_SUCCESS: return "success";
    case SESS_ERR_USER_OR_PASSWORD: return "user or password fail";
    case SESS_ERR_USER_NOT_EXIST: return "user not exsit";
    case SESS_ERR_TOKEN: return "token fail";
    case SESS_ERR_DATABASE: return "database fail";
    case SESS_ERR_PARAMETER: return "parameter fail";
    case SESS_ERR_AUTH: return "auth cerifiacation fail";
    case SESS_ERR_RECORD_NOT_EXIST: return "record not exsit";
    case SESS_ERR_DATA_REPEAT: return "data repeat";
    case SESS_ERR_SESSION_LIMIT: return "too many sessions";
    default: return nullptr;
    }
}
