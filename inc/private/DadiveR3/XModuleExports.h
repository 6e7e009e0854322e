// The four exports every plug-in carries, called by the plug-in manager.
#pragma once

#include "Ix_Module.h"
#include "XPlatform.h"

X_EXPORT_C Ix_Module* pxGetModuleInterface(Ix_Object* registerBank, HMODULE hModule);
X_EXPORT_C int pxGetClassEntryTable(int* version, unsigned* entry_size, void* dst, unsigned max_entries);
X_EXPORT_C int pxInternalCreateObject(const char* clsid, int iid, Ix_Object** out, HMODULE from);
X_EXPORT_C bool pxCanUnloadPlugin();

typedef Ix_Module* (*PxGetModuleInterfaceFunc)(Ix_Object*, HMODULE);
typedef int (*PxGetClassEntryTableFunc)(int*, unsigned*, void*, unsigned);
typedef int (*PxInternalCreateObjectFunc)(const char*, int, Ix_Object**, HMODULE);
typedef bool (*PxCanUnloadPluginFunc)();
