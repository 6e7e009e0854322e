#include "SessionId.h"

#include <IceUtil/UUID.h>

std::string NewSessionId()
{
    return IceUtil::generateUUID();
}
