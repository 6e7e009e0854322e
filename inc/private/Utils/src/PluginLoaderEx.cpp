#include "../PluginLoaderEx.h"

#include <mutex>

#include "../../DadiveR3/XComPtr.h"
#include "../PathUtils.h"
#include "../Platform.h"
#include "../TextUtils.h"

namespace {
// Process-wide within this module: the manager's handle and register bank, kept for life.
std::mutex g_mutex;
HMODULE g_manager = nullptr;
Ix_RegisterBank* g_bank = nullptr;

const char* ManagerFileName()
{
    return X_PLUGIN_MANAGER_NAME;
}

Ix_RegisterBank* ResolveBank(HMODULE manager)
{
    if (!manager)
        return nullptr;
    auto fn = reinterpret_cast<PxGetRegisterBankFunc>(os::GetProcAddress(manager, "pxGetRegisterBank"));
    return fn ? static_cast<Ix_RegisterBank*>(fn()) : nullptr;
}
}  // namespace

PluginLoaderEx::PluginLoaderEx(const std::wstring& manager_folder, HMODULE base)
{
    path_ = ToWide(ManagerFileName());
    HMODULE already = os::FindLoadedModule(ManagerFileName());
    if (already)
        loaded_ = LoadManager(ToWide(RemoveFileSpec(os::ModuleFileName(already))), nullptr);
    else
        loaded_ = LoadManager(manager_folder, base);
}

bool PluginLoaderEx::LoadManager(const std::wstring& folder, HMODULE base)
{
    std::string relative = ToSlashes(ToNarrow(folder));
    // An absolute folder is used as it is; a relative one starts at module `base`'s folder.
    std::string dir = !relative.empty() && relative[0] == '/' ? relative
                                                               : PathAppend(RemoveFileSpec(os::ModuleFileName(base)), relative);
    std::string full = PathAppend(dir, os::SharedLibraryName(ManagerFileName()));
    full = NormalizePath(full);
    path_ = ToWide(full);

    std::lock_guard<std::mutex> lock(g_mutex);
    HMODULE loaded = os::FindLoadedModule(full);
    if (!loaded && !g_manager)
    {
        std::string error;
        g_manager = os::LoadLibrary(full, &error);
        if (!g_manager)
        {
            DebugPrintf("load plug-in manager %s fail: %s\n", full.c_str(), error.c_str());
            return false;
        }
        g_bank = ResolveBank(g_manager);
        return g_bank != nullptr;
    }
    if (g_bank)
        return true;
    Ix_RegisterBank* bank = ResolveBank(g_manager ? g_manager : loaded);
    if (bank)
        g_bank = bank;
    return bank != nullptr;
}

Ix_RegisterBank* PluginLoaderEx::GetRegisterBank()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_bank)
    {
        HMODULE manager = g_manager ? g_manager : os::FindLoadedModule(ManagerFileName());
        g_bank = ResolveBank(manager);
    }
    return g_bank;
}

Ix_PluginLoader* PluginLoaderEx::GetPluginLoader()
{
    Ix_RegisterBank* bank = GetRegisterBank();
    if (!bank)
        return nullptr;
    Ix_Object* obj = nullptr;
    if (!bank->query_object(Ix_PluginLoader::iid(), &obj, nullptr) || !obj)
        return nullptr;
    // The bank keeps the loader alive; give back the reference the query took.
    if (obj->release(nullptr) < 0 && ReportRefcountAssert() == 1)
        __builtin_trap();
    return static_cast<Ix_PluginLoader*>(obj);
}

int PluginLoaderEx::LoadPluginFiles(const std::wstring& folder, const std::wstring& name, int a, int b)
{
    if (!loaded_)
        return -1;
    Ix_PluginLoader* loader = GetPluginLoader();
    if (!loader)
        return -1;
    std::string file = os::SharedLibraryName(ToNarrow(name));
    std::string full_folder = InstallRoot() + ToSlashes(ToNarrow(folder));
    (void)a;  // the hosts' module handle argument is always null
    return loader->LoadPluginFiles(ToWide(full_folder).c_str(), ToWide(file).c_str(), nullptr, b);
}

int PluginLoaderEx::CreateObject(const char* clsid, int iid, Ix_Object** out, HMODULE from)
{
    if (!out)
        return 1;
    *out = nullptr;
    Ix_RegisterBank* bank = GetRegisterBank();
    if (!bank)
        return 2;
    return bank->create_object(clsid, iid, out, from);
}
