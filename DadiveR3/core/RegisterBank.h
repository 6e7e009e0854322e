// Our plug-in manager: a register bank that knows every class of every loaded plug-in and
// the loader that loads plug-ins by path.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>

#include "DadiveR3/Ix_RegisterBank.h"
#include "DadiveR3/XModuleExports.h"

class Cx_RegisterBank : public Ix_RegisterBank, public Ix_PluginLoader
{
public:
    static Cx_RegisterBank& instance();

    // Ix_Object: the bank lives for the process; counts are kept only to answer callers.
    long add_ref(HMODULE) override { return ++refs_; }
    long release(HMODULE) override
    {
        long n = --refs_;
        if (n < 1)
            refs_ = n = 1;  // the bank is never freed
        return n;
    }
    bool query_object(int iid, Ix_Object** out, HMODULE from) override;
    const char* class_name() const override { return "Cx_RegisterBank"; }

    // Ix_RegisterBank
    bool has_class(const char* clsid) override;
    int create_object(const char* clsid, int iid, Ix_Object** out, HMODULE from) override;

    // Ix_PluginLoader
    int LoadPluginFile(const wchar_t* path) override;
    int LoadedCount() override;
    int LoadPluginFiles(const wchar_t* folder, const wchar_t* files, HMODULE from, int flags) override;

    Ix_Object* as_object() { return static_cast<Ix_RegisterBank*>(this); }

private:
    Cx_RegisterBank() : refs_(1) {}
    int load_file(const std::string& path);

    struct ClassOwner
    {
        PxInternalCreateObjectFunc create;
        std::string module_path;
    };

    std::atomic<long> refs_;
    std::recursive_mutex load_mutex_;        // one load at a time (plug-in start-up may create objects)
    std::shared_mutex map_mutex_;            // guards classes_ and loaded_
    std::map<std::string, ClassOwner> classes_;
    std::set<std::string> loaded_;
};
