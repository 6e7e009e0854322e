// Objects of the loaded plug-ins, created as a host creates them: through the register bank
// with a null module handle.
#pragma once

#include "DadiveR3/Ix_Object.h"

// The object of class `clsid` for interface `iid`, or null when no loaded plug-in has it.
Ix_Object* CreateProbeObject(const char* clsid, int iid);
