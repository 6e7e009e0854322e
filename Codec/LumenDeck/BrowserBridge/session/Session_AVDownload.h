// Download command sessions. Until their handlers are written they keep the ISession
// default, which answers an empty 200.
#pragma once

#include "ISession.h"

class Session_AVDownloadStart : public ISession {};
class Session_AVDownloadStop : public ISession {};
class Session_AVDownloadStatus : public ISession {};
