// Library groups and vendor tables, with the install root of the staged manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "StagedManager.h"
#include "Utils/LibraryGroups.h"
#include "Utils/PathUtils.h"
#include "Utils/Platform.h"

TEST(LibraryGroups, Ffmpeg42TriesItsNineLibrariesInOrder)
{
    ASSERT_TRUE(StagedLoader().loaded());
    const std::string root = InstallRoot();
    std::vector<std::string> paths = LibraryGroupPaths("ffmpeg42");
    const char* names[] = {"avutil-56", "postproc-55", "swresample-3", "swscale-5", "avresample-3",
                           "avcodec-58", "avformat-58", "avfilter-7", "avdevice-58"};
    ASSERT_EQ(paths.size(), 9u);
    for (size_t i = 0; i < 9; ++i)
        EXPECT_EQ(paths[i], root + "/3rdparty/ffmpeg42/" + names[i] + ".so");
    EXPECT_EQ(LibraryGroupPaths("ice373"), std::vector<std::string>({root + "/3rdparty/ice373/bzip2.so",
                                                                    root + "/3rdparty/ice373/ice37.so"}));
    EXPECT_TRUE(LibraryGroupPaths("FFMPEG42").empty());

    char before[4096], after[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    EXPECT_EQ(LoadLibraryGroup("ffmpeg42"), 0);  // all missing: skipped silently
    EXPECT_EQ(LoadLibraryGroup("no-such-group"), 0);
    ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
    EXPECT_STREQ(before, after);
}

TEST(LibraryGroups, VendorKeys)
{
    ASSERT_TRUE(StagedLoader().loaded());
    EXPECT_EQ(LoadVendorDecodeLibraries("\\videoIpc\\HikVision", "decode_Keda"), 0);
    EXPECT_TRUE(VendorDecodePaths("\\videoIpc\\HikVision", "decode_Keda").empty());
    EXPECT_EQ(LoadVendorDecodeLibraries("\\videoIpc\\HikVision", "DECODE_hik"), -1);
    EXPECT_EQ(LoadVendorNetLibraries("\\videoIpc\\HikVision", "net_nobody"), -1);
    EXPECT_EQ(VendorNetPaths("\\videoIpc\\HikVision", "net_hik"),
              std::vector<std::string>({InstallRoot() + "/videoIpc/HikVision/HCNetSDK.so"}));
    EXPECT_EQ(VendorDecodePaths("\\videoIpc\\X", "decode_uniview"),
              std::vector<std::string>({InstallRoot() + "/videoIpc/X/redist/xp_player.so"}));
    EXPECT_EQ(VendorNetPaths("\\videoIpc\\X", "net_hekai").size(), 11u);
}

TEST(LibraryGroups, VendorLibraryIsLoadedWhenPresent)
{
    ASSERT_TRUE(StagedLoader().loaded());
    const std::string folder = "/videoIpc/FiberTest" + std::to_string(getpid());
    const std::string dir = InstallRoot() + folder;
    const std::string lib = dir + "/FhzSDK.so";
    ASSERT_EQ(MakeDirs(lib), 0);
    // Any shared object will do as the vendor's library.
    std::string src = std::string(LUMENDECK_STAGE) + "/private/Codec/Test/TestPlugins/TestPluginDup.so";
    ASSERT_EQ(std::system(("cp '" + src + "' '" + lib + "'").c_str()), 0);
    EXPECT_EQ(os::FindLoadedModule(lib), nullptr);
    EXPECT_EQ(LoadVendorDecodeLibraries(folder, "decode_Fiber"), 0);
    EXPECT_NE(os::FindLoadedModule(lib), nullptr);
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(LibraryGroups, ProgramLibraryPathDropsTheDebugSuffix)
{
    EXPECT_EQ(ProgramLibraryPath("../Slice/slice.dll"), ProgramDir() + "/../Slice/slice.so");
    EXPECT_EQ(ProgramLibraryPath("../Slice/sliced.dll"), ProgramDir() + "/../Slice/slice.so");
    EXPECT_EQ(LoadProgramLibrary("../Slice/none.dll"), 0);
}
