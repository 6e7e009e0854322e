// The classes MediaFileKit exports for programs that link it (its version script names them).
#pragma once

#include "DadiveR3/XPlatform.h"

#define MEDIAFILEKIT_API X_EXPORT_CLASS
