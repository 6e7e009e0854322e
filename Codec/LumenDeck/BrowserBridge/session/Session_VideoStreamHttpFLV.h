// The live FLV command. Until its stream is written it keeps the ISession default, which
// answers an empty 200.
#pragma once

#include "ISession.h"

class Session_VideoStreamHttpFLV : public ISession {};
