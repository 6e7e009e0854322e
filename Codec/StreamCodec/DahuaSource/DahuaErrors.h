// The texts of dhnetsdk's error codes, read once when the plug-in loads.
#pragma once

#include "DeviceSource/VendorErrorMap.h"

VendorErrorMap& DahuaErrors();
