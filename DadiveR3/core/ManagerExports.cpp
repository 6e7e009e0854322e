// The plug-in manager's only export.
#include "DadiveR3/XPlatform.h"
#include "RegisterBank.h"

X_EXPORT_C Ix_Object* pxGetRegisterBank()
{
    return Cx_RegisterBank::instance().as_object();
}
