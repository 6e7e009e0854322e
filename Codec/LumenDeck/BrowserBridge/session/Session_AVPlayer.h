// The session behind "decoder" (a frame request), "set_config" and "get_config". It has no
// handler of its own: the commands answer an empty 200 and change nothing.
#pragma once

#include "ISession.h"

class Session_AVPlayer : public ISession {};
