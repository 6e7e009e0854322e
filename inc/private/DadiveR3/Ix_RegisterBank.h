// What the glue and the hosts need of the plug-in manager's register bank and loader.
#pragma once

#include "Ix_Object.h"

class Ix_RegisterBank : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_RegisterBank)
    // True when some loaded module registered the class id.
    virtual bool has_class(const char* clsid) = 0;
    // Creates an object of any registered class; 0 on success (then test *out), 1 null out,
    // 2 unknown class id.
    virtual int create_object(const char* clsid, int iid, Ix_Object** out, HMODULE from) = 0;
};

class Ix_PluginLoader : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_PluginLoader)
    // Loads one plug-in by absolute file path; returns 1 when loaded (or already loaded).
    virtual int LoadPluginFile(const wchar_t* path) = 0;
    // Number of plug-in files loaded so far.
    virtual int LoadedCount() = 0;
    // Loads the plug-ins named in `files` (one name, or names separated by ';' or ',')
    // from the absolute `folder`; returns how many are loaded, 0 or below on failure.
    virtual int LoadPluginFiles(const wchar_t* folder, const wchar_t* files, HMODULE from, int flags) = 0;
};

// The manager's only export.
typedef Ix_Object* (*PxGetRegisterBankFunc)();
#define X_PLUGIN_MANAGER_NAME "VezaviDudaradA3"
