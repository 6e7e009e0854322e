#include "ProbeObjects.h"

#include "Utils/PluginLoaderEx.h"

Ix_Object* CreateProbeObject(const char* clsid, int iid)
{
    Ix_Object* obj = nullptr;
    PluginLoaderEx::CreateObject(clsid, iid, &obj, nullptr);  // leaves `obj` null on failure
    return obj;
}
