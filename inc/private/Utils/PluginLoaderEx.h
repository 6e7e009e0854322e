// Loads the plug-in manager and asks its plug-in loader to load plug-in folders.
#pragma once

#include <string>

#include "../DadiveR3/Ix_RegisterBank.h"
#include "../DadiveR3/XPlatform.h"

class PluginLoaderEx
{
public:
    // `manager_folder` is relative to the folder of module `base` (null: the program);
    // an absolute folder is used as it is.
    PluginLoaderEx(const std::wstring& manager_folder, HMODULE base);

    // Loads <InstallRoot()><folder>/<name>.so; above 0 on success, -1 when the manager is
    // missing, else the manager's result.
    int LoadPluginFiles(const std::wstring& folder, const std::wstring& name, int a, int b);

    bool loaded() const { return loaded_; }

    static Ix_RegisterBank* GetRegisterBank();
    static Ix_PluginLoader* GetPluginLoader();

    // Creates an object through the register bank (host side: null module handle).
    static int CreateObject(const char* clsid, int iid, Ix_Object** out, HMODULE from = nullptr);

private:
    bool LoadManager(const std::wstring& folder, HMODULE base);

    std::wstring path_;
    bool loaded_ = false;
};
