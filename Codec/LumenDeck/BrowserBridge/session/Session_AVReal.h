// Live view command sessions. Until their handlers are written they keep the ISession
// default, which answers an empty 200.
#pragma once

#include "ISession.h"

class Session_AVRealPlay : public ISession {};
class Session_AVRealStop : public ISession {};
class Session_AVRealResize : public ISession {};
class Session_AVRealPTZControl : public ISession {};
class Session_AVRealSnap : public ISession {};
// Registered as a frame request; live frames go out through the frame port.
class Session_AVRealFrame : public ISession {};
