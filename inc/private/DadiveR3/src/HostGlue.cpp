// What the host programs use in place of module glue: a null module handle, and object
// creation straight through the plug-in manager's register bank.
#include "../../Utils/Platform.h"
#include "../Ix_RegisterBank.h"
#include "../XComPtr.h"

HMODULE xModuleHandle()
{
    return nullptr;
}

int CreateObjectByClassId(const ClassId& clsid, int iid, Ix_Object** out)
{
    if (!out)
        return 1;
    *out = nullptr;
    HMODULE manager = os::FindLoadedModule(X_PLUGIN_MANAGER_NAME);
    auto fn = manager ? reinterpret_cast<PxGetRegisterBankFunc>(os::GetProcAddress(manager, "pxGetRegisterBank")) : nullptr;
    Ix_RegisterBank* bank = fn ? static_cast<Ix_RegisterBank*>(fn()) : nullptr;
    if (!bank)
        return 2;
    return bank->create_object(clsid.c_str(), iid, out, nullptr);
}
