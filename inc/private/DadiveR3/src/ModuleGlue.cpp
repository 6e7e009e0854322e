// Module glue linked into every plug-in: the module object, the four exports and the
// load/unload hooks (the static constructor/destructor play the part of DllMain).
#include <cstring>
#include <mutex>

#include "../../Utils/Platform.h"
#include "../ClassEntry.h"
#include "../Ix_Module.h"
#include "../Ix_RegisterBank.h"
#include "../XModuleExports.h"
#include "../XModuleMacros.h"

namespace {

int CountEntries(const ClassEntry* table)
{
    int n = 0;
    while (table && table[n].creator)
        ++n;
    return n;
}

class Cx_Module : public Ix_Module
{
public:
    Cx_Module() : bank_(nullptr), module_(nullptr), resource_(nullptr), slots_(nullptr), slot_len_(0), slot_fill_(0) {}

    void bind(Ix_Object* bank, HMODULE module)
    {
        bool bank_changed = false;
        if (bank != bank_)
        {
            bank_ = bank;
            bank_changed = true;
        }
        if (module && !module_)
        {
            module_ = module;
            resource_ = module;
        }
        else if (!bank_changed)
        {
            return;
        }
        const ClassEntry* table = xModuleClassTable();
        int singles = 0;
        for (int i = 0; table[i].creator; ++i)
            if (table[i].type >= kClassTypeSingleton)
                ++singles;
        if (!slots_ && singles > 0)
        {
            slot_len_ = slot_len_ > singles ? slot_len_ : singles;
            slot_fill_ = slot_len_;
            slots_ = new Ix_Object*[slot_len_]();
        }
    }

    void uninitialize() override
    {
        typedef void (*UninitFunc)();
        if (auto fn = reinterpret_cast<UninitFunc>(os::GetProcAddress(module_, "pxUninitializePlugin")))
            fn();
        if (slots_)
        {
            for (int i = slot_fill_; i < slot_len_; ++i)
            {
                delete slots_[i];
                slots_[i] = nullptr;
            }
            slot_fill_ = 0;
            delete[] slots_;
            slots_ = nullptr;
        }
    }

    long count_unfree_objects() override
    {
        long sum = 0;
        const ClassEntry* table = xModuleClassTable();
        for (int i = 0; table[i].creator; ++i)
        {
            long n = table[i].object_count();
            if (n > 0)
            {
                os::DebugOutput("> Unfree: ");
                os::DebugOutput(table[i].class_name);
                os::DebugOutput("!\n");
                sum += n;
            }
        }
        return sum;
    }

    Ix_Object* register_bank() override
    {
        if (!bank_)
        {
            HMODULE manager = os::FindLoadedModule(X_PLUGIN_MANAGER_NAME);
            auto fn = manager ? reinterpret_cast<PxGetRegisterBankFunc>(os::GetProcAddress(manager, "pxGetRegisterBank")) : nullptr;
            bank_ = fn ? fn() : nullptr;
        }
        return bank_;
    }

    HMODULE module_handle() const override { return module_; }
    HMODULE resource_handle() const override { return resource_; }
    HMODULE set_resource_handle(HMODULE h) override
    {
        HMODULE old = resource_;
        resource_ = h ? h : module_;
        return old;
    }

private:
    Ix_Object* bank_;
    HMODULE module_;
    HMODULE resource_;
    Ix_Object** slots_;
    int slot_len_;
    int slot_fill_;
};

Cx_Module& TheModule()
{
    // Constructed on first use so that static initialisers of the plug-in may already ask
    // for the module handle.
    static Cx_Module module;
    return module;
}

// Load and unload of the shared object.
struct ModuleLifetime
{
    ModuleLifetime()
    {
        xModuleClassTable();  // fill the table at load
        TheModule().bind(nullptr, os::ModuleOfAddress(reinterpret_cast<const void*>(&TheModule)));
    }
    ~ModuleLifetime() { TheModule().uninitialize(); }
} s_lifetime;

}  // namespace

HMODULE xModuleHandle()
{
    HMODULE h = TheModule().module_handle();
    if (!h)  // asked before the load hook ran (another static initialiser)
    {
        TheModule().bind(nullptr, os::ModuleOfAddress(reinterpret_cast<const void*>(&TheModule)));
        h = TheModule().module_handle();
    }
    return h;
}

X_EXPORT_C Ix_Module* pxGetModuleInterface(Ix_Object* registerBank, HMODULE hModule)
{
    if (registerBank || hModule)
        TheModule().bind(registerBank, hModule);
    return &TheModule();
}

X_EXPORT_C int pxGetClassEntryTable(int* version, unsigned* entry_size, void* dst, unsigned max_entries)
{
    if (version)
        *version = kClassTableVersion;
    unsigned size = kClassEntrySize;
    if (entry_size)
    {
        if (*entry_size >= 1 && *entry_size <= kClassEntrySize)
            size = *entry_size;
        *entry_size = size;
    }
    const ClassEntry* table = xModuleClassTable();
    int count = CountEntries(table);
    if (!dst)
        return count;
    unsigned n = static_cast<unsigned>(count) < max_entries ? static_cast<unsigned>(count) : max_entries;
    char* out = static_cast<char*>(dst);
    for (unsigned i = 0; i < n; ++i)
        std::memcpy(out + static_cast<size_t>(i) * size, &table[i], size);
    return static_cast<int>(n);
}

X_EXPORT_C int pxInternalCreateObject(const char* clsid, int iid, Ix_Object** out, HMODULE from)
{
    if (!out)
        return 1;
    *out = nullptr;
    ClassId id(clsid ? clsid : "");
    const ClassEntry* table = xModuleClassTable();
    for (int i = 0; table[i].creator; ++i)
    {
        if (table[i].clsid == id)
        {
            *out = table[i].creator(iid, from);
            return 0;
        }
    }
    return 2;
}

X_EXPORT_C bool pxCanUnloadPlugin()
{
    const ClassEntry* table = xModuleClassTable();
    for (int i = 0; table[i].creator; ++i)
        if (table[i].extern_ref_count() > 0)
            return false;
    typedef int (*CanUnloadNowFunc)();
    auto fn = reinterpret_cast<CanUnloadNowFunc>(os::GetProcAddress(xModuleHandle(), "DllCanUnloadNow"));
    if (fn && fn() != 0)
        return false;
    return true;
}

int CreateObjectByClassId(const ClassId& clsid, int iid, Ix_Object** out)
{
    if (!out)
        return 1;
    *out = nullptr;
    int rc = pxInternalCreateObject(clsid.c_str(), iid, out, xModuleHandle());
    if (rc == 0)
        return 0;
    Ix_RegisterBank* bank = static_cast<Ix_RegisterBank*>(TheModule().register_bank());
    if (!bank)
        return rc;
    return bank->create_object(clsid.c_str(), iid, out, xModuleHandle());
}
