// The id of a new player session: a UUID text.
#pragma once

#include <string>

std::string NewSessionId();
