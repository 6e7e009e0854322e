// The module glue and our plug-in manager, through the staged tree.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "DadiveR3/ClassEntry.h"
#include "DadiveR3/XComPtr.h"
#include "DadiveR3/XModuleExports.h"
#include "StagedManager.h"
#include "TestInterfaces.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"

namespace {

std::string PluginPath(const char* name)
{
    return std::string(LUMENDECK_STAGE) + kTestPluginFolder + "/" + name + ".so";
}

class PluginTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StagedLoader().loaded());
        ASSERT_EQ(StagedLoader().LoadPluginFiles(ToWide(kTestPluginFolder), L"TestPluginA", 0, 1), 1);
        ASSERT_EQ(StagedLoader().LoadPluginFiles(ToWide(kTestPluginFolder), L"TestPluginB", 0, 1), 1);
    }

    template <class F>
    static F Export(const char* plugin, const char* name)
    {
        HMODULE m = os::FindLoadedModule(PluginPath(plugin));
        EXPECT_NE(m, nullptr) << plugin;
        return reinterpret_cast<F>(os::GetProcAddress(m, name));
    }
};

}  // namespace

TEST_F(PluginTest, ClassTableSizesAndCounts)
{
    auto table = Export<PxGetClassEntryTableFunc>("TestPluginA", "pxGetClassEntryTable");
    ASSERT_NE(table, nullptr);
    int version = 0;
    unsigned size = 0;
    EXPECT_EQ(table(&version, &size, nullptr, 0), 2);
    EXPECT_EQ(version, 486404);
    EXPECT_EQ(size, 80u);

    size = 100;
    EXPECT_EQ(table(nullptr, &size, nullptr, 0), 2);
    EXPECT_EQ(size, 80u);

    // Entries cut to 20 bytes are packed at 20-byte steps.
    unsigned char buf[80 * 2];
    std::memset(buf, 0xAB, sizeof(buf));
    size = 20;
    EXPECT_EQ(table(nullptr, &size, buf, 10), 2);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(buf[0], 1);  // type of the first entry
    EXPECT_EQ(buf[20], 1); // type of the second, right after 20 bytes
    EXPECT_EQ(buf[40], 0xAB);

    // max_entries below the count copies that many; a null dst still counts all.
    ClassEntry one[2];
    size = 80;
    EXPECT_EQ(table(nullptr, &size, one, 1), 1);
    EXPECT_STREQ(one[0].clsid.c_str(), TEST_CLSID_COUNTER);
    EXPECT_STREQ(one[0].class_name, "Cx_Object<Cx_TestCounter>");
    EXPECT_EQ(table(nullptr, nullptr, nullptr, 1), 2);
}

TEST_F(PluginTest, InternalCreateResults)
{
    auto create = Export<PxInternalCreateObjectFunc>("TestPluginA", "pxInternalCreateObject");
    ASSERT_NE(create, nullptr);
    Ix_Object* obj = reinterpret_cast<Ix_Object*>(0x1);
    EXPECT_EQ(create(TEST_CLSID_COUNTER, Ix_TestCounter::iid(), nullptr, nullptr), 1);
    EXPECT_EQ(create(nullptr, Ix_TestCounter::iid(), &obj, nullptr), 2);
    EXPECT_EQ(obj, nullptr);
    // Class ids compare exactly: another letter case is another class.
    EXPECT_EQ(create("{1111aaaa-2222-3333-4444-555555555555}", Ix_TestCounter::iid(), &obj, nullptr), 2);
    EXPECT_EQ(create(TEST_CLSID_COUNTER, Ix_TestCounter::iid(), nullptr, nullptr), 1);

    // Known class, interface it does not implement: 0 and null; nothing left alive.
    auto count_before = Export<PxCanUnloadPluginFunc>("TestPluginA", "pxCanUnloadPlugin");
    EXPECT_EQ(create(TEST_CLSID_COUNTER, Ix_TestEcho::iid(), &obj, nullptr), 0);
    EXPECT_EQ(obj, nullptr);
    EXPECT_TRUE(count_before());

    // The echo class answers two interfaces; the object id of Ix_Object is not one of them.
    EXPECT_EQ(create(TEST_CLSID_ECHO, XInterfaceIdOf("Ix_Object"), &obj, nullptr), 0);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(PluginTest, CreateByClassIdAcrossModules)
{
    XComPtr<Ix_TestCross> cross;
    ASSERT_EQ(cross.create(ClassId(TEST_CLSID_CROSS)), 0);
    ASSERT_TRUE(cross);
    EXPECT_EQ(cross->counter_from_other_module(), 2);  // B created A's counter through the bank
    EXPECT_STREQ(cross->class_name(), "Cx_TestCross");

    XComPtr<Ix_TestCounter> unknown;
    EXPECT_EQ(unknown.create(ClassId("{00000000-0000-0000-0000-000000000000}")), 2);
    EXPECT_FALSE(unknown);
}

TEST_F(PluginTest, OutsideReferencesBlockUnload)
{
    auto can_unload = Export<PxCanUnloadPluginFunc>("TestPluginA", "pxCanUnloadPlugin");
    auto create = Export<PxInternalCreateObjectFunc>("TestPluginA", "pxInternalCreateObject");
    ASSERT_TRUE(can_unload());
    // Created and released by the module itself: no outside reference at any time.
    HMODULE own = os::FindLoadedModule(PluginPath("TestPluginA"));
    Ix_Object* inside = nullptr;
    ASSERT_EQ(create(TEST_CLSID_COUNTER, Ix_TestCounter::iid(), &inside, own), 0);
    EXPECT_TRUE(can_unload());
    EXPECT_EQ(inside->release(own), 0);
    EXPECT_TRUE(can_unload());
    {
        XComPtr<Ix_TestEcho> echo;  // a host reference: null module handle, counts as outside
        ASSERT_EQ(echo.create(ClassId(TEST_CLSID_ECHO)), 0);
        EXPECT_EQ(echo->echo(5), 5);
        EXPECT_FALSE(can_unload());

        Ix_Object* counter = nullptr;
        ASSERT_TRUE(echo->query_object(Ix_TestCounter::iid(), &counter, nullptr));
        EXPECT_EQ(static_cast<Ix_TestCounter*>(counter)->next(), 1000);
        EXPECT_EQ(counter->release(nullptr), 1);
        EXPECT_FALSE(can_unload());
    }
    EXPECT_TRUE(can_unload());
}

TEST_F(PluginTest, ObjectCountsFollowCreateAndRelease)
{
    auto get_module = Export<PxGetModuleInterfaceFunc>("TestPluginA", "pxGetModuleInterface");
    Ix_Module* module = get_module(nullptr, nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->count_unfree_objects(), 0);
    XComPtr<Ix_TestCounter> a, b;
    a.create(ClassId(TEST_CLSID_COUNTER));
    b = a;  // one object, two references
    EXPECT_EQ(module->count_unfree_objects(), 1);
    a.release();
    EXPECT_EQ(module->count_unfree_objects(), 1);
    b.release();
    EXPECT_EQ(module->count_unfree_objects(), 0);

    // The module handle is the plug-in's base address; set_resource_handle(null) restores it.
    HMODULE base = os::FindLoadedModule(PluginPath("TestPluginA"));
    EXPECT_EQ(module->module_handle(), base);
    HMODULE fake = reinterpret_cast<HMODULE>(0x1000);
    module->set_resource_handle(fake);
    EXPECT_EQ(module->set_resource_handle(nullptr), fake);
    EXPECT_EQ(module->resource_handle(), base);
    EXPECT_NE(module->register_bank(), nullptr);
}

TEST_F(PluginTest, EveryModuleHasItsOwnSingletons)
{
    XComPtr<Ix_TestCounter> a, b;
    ASSERT_EQ(a.create(ClassId(TEST_CLSID_COUNTER)), 0);
    Ix_Object* obj = nullptr;
    ASSERT_EQ(PluginLoaderEx::CreateObject(TEST_CLSID_CROSS, Ix_TestCounter::iid(), &obj), 0);
    b.attach(static_cast<Ix_TestCounter*>(obj));
    ASSERT_TRUE(b);
    EXPECT_STREQ(a->module_tag(), "A");
    EXPECT_STREQ(b->module_tag(), "B");
    EXPECT_NE(a->configure_instance(), b->configure_instance());
}

TEST_F(PluginTest, ReloadIsHarmlessAndDuplicatesKeepTheFirst)
{
    Ix_PluginLoader* loader = PluginLoaderEx::GetPluginLoader();
    ASSERT_NE(loader, nullptr);
    int before = loader->LoadedCount();
    EXPECT_EQ(StagedLoader().LoadPluginFiles(ToWide(kTestPluginFolder), L"TestPluginA", 0, 1), 1);
    EXPECT_EQ(loader->LoadedCount(), before);

    EXPECT_EQ(StagedLoader().LoadPluginFiles(ToWide(kTestPluginFolder), L"TestPluginDup", 0, 1), 1);
    XComPtr<Ix_TestCounter> c;
    ASSERT_EQ(c.create(ClassId(TEST_CLSID_COUNTER)), 0);
    EXPECT_STREQ(c->module_tag(), "A");
    XComPtr<Ix_TestCounter> d;
    ASSERT_EQ(d.create(ClassId(TEST_CLSID_ONLY_IN_DUP)), 0);
    EXPECT_STREQ(d->module_tag(), "Dup");

    EXPECT_LE(StagedLoader().LoadPluginFiles(ToWide(kTestPluginFolder), L"NoSuchPlugin", 0, 1), 0);
}

TEST_F(PluginTest, ConcurrentLoadsAndCreates)
{
    std::atomic<int> failures(0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
            {
                if (StagedLoader().LoadPluginFiles(ToWide(kTestPluginFolder), L"TestPluginB", 0, 1) != 1)
                    ++failures;
                XComPtr<Ix_TestCross> cross;
                if (cross.create(ClassId(TEST_CLSID_CROSS)) != 0 || cross->counter_from_other_module() != 2)
                    ++failures;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(PluginLoader, ManagerMissingMeansMinusOne)
{
    PluginLoaderEx missing(L"/nonexistent/folder", nullptr);
    // The staged manager may already be loaded by another test: then its folder is used.
    if (os::FindLoadedModule("VezaviDudaradA3.dll"))
        GTEST_SKIP() << "manager already loaded in this process";
    EXPECT_FALSE(missing.loaded());
    EXPECT_EQ(missing.LoadPluginFiles(L"/private/Codec/Test/TestPlugins", L"TestPluginA", 0, 1), -1);
}

TEST_F(PluginTest, InstallRootIsThreeAboveTheManager)
{
    EXPECT_EQ(InstallRoot(), NormalizePath(LUMENDECK_STAGE));
    EXPECT_EQ(PluginManagerDir(), NormalizePath(std::string(LUMENDECK_STAGE) + "/private/DadiveR3/core"));
    // A second loader finds the manager already loaded and uses it.
    PluginLoaderEx second(L"../../../somewhere/else", nullptr);
    EXPECT_TRUE(second.loaded());
}
