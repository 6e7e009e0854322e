// Talkback command sessions. Until their handlers are written they keep the ISession
// default, which answers an empty 200.
#pragma once

#include "ISession.h"

class Session_VoiceTalkbackStart : public ISession {};
class Session_VoiceTalkbackStop : public ISession {};
class Session_VoiceTalkbackHeartbeat : public ISession {};
