// Recorded video command sessions. Until their handlers are written they keep the
// ISession default, which answers an empty 200.
#pragma once

#include "ISession.h"

class Session_AVRecordQuery : public ISession {};
class Session_AVRecordPlay : public ISession {};
class Session_AVRecordStop : public ISession {};
class Session_AVRecordPause : public ISession {};
class Session_AVRecordResume : public ISession {};
class Session_AVRecordSetAbstime : public ISession {};
class Session_AVRecordGetAbstime : public ISession {};
class Session_AVRecordSetPos : public ISession {};
class Session_AVRecordGetPos : public ISession {};
class Session_AVRecordSnap : public ISession {};
// Registered as a frame request; recorded frames go out through the frame port.
class Session_AVRecordFrame : public ISession {};
