// The texts of HCNetSDK's error codes, read once when the plug-in loads.
#pragma once

#include "DeviceSource/VendorErrorMap.h"

VendorErrorMap& HikvisionErrors();
