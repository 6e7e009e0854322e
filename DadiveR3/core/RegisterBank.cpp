/*
 * Loads plug-in libraries and creates objects of the classes they announce. Loading resolves the
 * path, opens the library, gives it the bank, reads its class table and records each class id with
 * the library's creator function. Creating looks up the id and calls that function. One mutex lets
 * a single load run at a time, while a second guards the two maps and is held only briefly, so
 * lookups go on while a library starts up.
 */
#include "RegisterBank.h"

#include <limits.h>
#include <stdlib.h>

#include <vector>

#include "DadiveR3/ClassEntry.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"

Cx_RegisterBank& Cx_RegisterBank::instance()
{
    static Cx_RegisterBank* bank = new Cx_RegisterBank();  // never destroyed: plug-ins outlive exit order
    return *bank;
}

// The bank has two interface bases, so each cast picks the matching part of the object. Success
// adds a reference that the caller owns; an unknown iid leaves *out as it was.
bool Cx_RegisterBank::query_object(int iid, Ix_Object** out, HMODULE from)
{
    if (!out)
        return false;
    if (iid == Ix_RegisterBank::iid())
        *out = static_cast<Ix_RegisterBank*>(this);
    else if (iid == Ix_PluginLoader::iid())
        *out = static_cast<Ix_PluginLoader*>(this);
    else
        return false;
    add_ref(from);
    return true;
}

bool Cx_RegisterBank::has_class(const char* clsid)
{
    ClassId id(clsid ? clsid : "");
    std::shared_lock<std::shared_mutex> lock(map_mutex_);
    return classes_.count(id.c_str()) > 0;
}

// Returns 1 for a missing out pointer, 2 for an unknown class, and otherwise whatever the
// plug-in's creator returns.
int Cx_RegisterBank::create_object(const char* clsid, int iid, Ix_Object** out, HMODULE from)
{
    if (!out)
        return 1;
    *out = nullptr;
    ClassId id(clsid ? clsid : "");
    PxInternalCreateObjectFunc create = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(map_mutex_);
        auto it = classes_.find(id.c_str());
        if (it == classes_.end())
            return 2;
        create = it->second.create;
    }
    // Called without our lock: a creator may itself create objects through the bank.
    return create(id.c_str(), iid, out, from);
}

int Cx_RegisterBank::LoadedCount()
{
    std::shared_lock<std::shared_mutex> lock(map_mutex_);
    return static_cast<int>(loaded_.size());
}

int Cx_RegisterBank::LoadPluginFile(const wchar_t* path)
{
    if (!path || !*path)
        return 0;
    return load_file(ToSlashes(ToNarrow(path)));
}

int Cx_RegisterBank::LoadPluginFiles(const wchar_t* folder, const wchar_t* files, HMODULE, int)
{
    if (!folder || !files)
        return 0;
    const std::string dir = ToSlashes(ToNarrow(folder));
    std::string list = ToNarrow(files);
    int loaded = 0;
    size_t start = 0;
    // The <= lets the loop meet the end of the list; empty names are skipped. For "a;b" start goes
    // 0, 2, 4 and stops, since the size is 3.
    while (start <= list.size())
    {
        size_t end = list.find_first_of(";,", start);
        if (end == std::string::npos)
            end = list.size();
        std::string name = list.substr(start, end - start);
        if (!name.empty())
            loaded += load_file(PathAppend(dir, os::LibraryFileName(name)));
        start = end + 1;
    }
    return loaded;
}

int Cx_RegisterBank::load_file(const std::string& path)
{
    char resolved[PATH_MAX + 1];
    // Links and relative parts are resolved, so one library reached by two paths gets one key in
    // loaded_.
    if (!realpath(path.c_str(), resolved))
    {
        DebugPrintf("plug-in %s: not found\n", path.c_str());
        return 0;
    }
    const std::string canonical = resolved;

    // Recursive because a plug-in's start-up code can ask for another plug-in on this same thread.
    std::lock_guard<std::recursive_mutex> load_lock(load_mutex_);
    {
        std::shared_lock<std::shared_mutex> lock(map_mutex_);
        if (loaded_.count(canonical))
            return 1;  // loading the same file again is harmless
    }

    std::string error;
    HMODULE module = os::LoadLibrary(canonical, &error);  // never unloaded
    if (!module)
    {
        DebugPrintf("plug-in %s: load fail: %s\n", canonical.c_str(), error.c_str());
        return 0;
    }
    auto get_module = reinterpret_cast<PxGetModuleInterfaceFunc>(os::GetProcAddress(module, "pxGetModuleInterface"));
    auto get_table = reinterpret_cast<PxGetClassEntryTableFunc>(os::GetProcAddress(module, "pxGetClassEntryTable"));
    auto create = reinterpret_cast<PxInternalCreateObjectFunc>(os::GetProcAddress(module, "pxInternalCreateObject"));
    if (!get_module || !get_table || !create)
    {
        DebugPrintf("plug-in %s: not a plug-in (missing exports)\n", canonical.c_str());
        return 0;
    }
    // Runs without map_mutex_, which is not recursive: the plug-in may call back into the bank
    // from here.
    get_module(as_object(), module);

    int version = 0;
    unsigned size = kClassEntrySize;
    // The first call has no buffer and asks only for the count and entry size. A different size
    // means another ClassEntry layout, so it is refused before an array is filled.
    int count = get_table(&version, &size, nullptr, 0);
    if (count < 0 || size != kClassEntrySize)
    {
        DebugPrintf("plug-in %s: bad class table\n", canonical.c_str());
        return 0;
    }
    std::vector<ClassEntry> entries(static_cast<size_t>(count));
    if (count > 0)
        count = get_table(&version, &size, entries.data(), static_cast<unsigned>(count));

    std::unique_lock<std::shared_mutex> lock(map_mutex_);
    for (int i = 0; i < count; ++i)
    {
        const std::string id = entries[static_cast<size_t>(i)].clsid.c_str();
        auto it = classes_.find(id);
        if (it != classes_.end())
        {
            DebugPrintf("plug-in %s: class %s already registered by %s; kept the first\n", canonical.c_str(),
                        id.c_str(), it->second.module_path.c_str());
            continue;
        }
        classes_[id] = ClassOwner{create, canonical};
    }
    // Set under the same exclusive lock as the classes, so other threads see the whole plug-in or
    // none of it. Loads that failed earlier are not recorded and can be tried again.
    loaded_.insert(canonical);
    return 1;
}
