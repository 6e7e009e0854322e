#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "Utils/PathUtils.h"

TEST(NormalizePath, Cases)
{
    struct Case
    {
        const char* in;
        const char* out;
    } cases[] = {
        {"C:\\a\\b\\..\\c\\", "C:/a/c/"},
        {"/x/./y", "/x/y"},
        {"a//b", "a//b"},
        {"../a", "a"},
        {"a/..", ""},
        {"a/b/", "a/b/"},
        {"a\\b\\c", "a/b/c"},
        {"/opt/app/private/DadiveR3/core", "/opt/app/private/DadiveR3/core"},
        {"/a/b/../../..", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalizePath(c.in), c.out) << c.in;
}

TEST(PathAppend, OneSeparator)
{
    EXPECT_EQ(PathAppend("/opt/app", "config/configure.ini"), "/opt/app/config/configure.ini");
    EXPECT_EQ(PathAppend("/opt/app/", "\\www\\"), "/opt/app/www/");
    EXPECT_EQ(PathAppend("/opt/app", "log\\LumenDeck.log"), "/opt/app/log/LumenDeck.log");
    EXPECT_EQ(RemoveFileSpec("/a/b/c.so"), "/a/b");
    EXPECT_EQ(RemoveFileSpec("c.so"), "");
}

TEST(ProgramDir, IsTheExecutablesFolder)
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    ASSERT_GT(n, 0);
    std::string exe(buf, static_cast<size_t>(n));
    EXPECT_EQ(ProgramDir(), exe.substr(0, exe.find_last_of('/')));
    EXPECT_EQ(ProgramFilePath("config/configure.ini"), ProgramDir() + "/config/configure.ini");
}

TEST(MakeDirs, CreatesFoldersNotTheFile)
{
    char tmpl[] = "/tmp/lumendeck-mkdirs-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string root = tmpl;
    EXPECT_EQ(MakeDirs(root + "/app/tmp/20200721_1.es"), 0);
    struct stat st;
    EXPECT_EQ(stat((root + "/app/tmp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(stat((root + "/app/tmp/20200721_1.es").c_str(), &st), 0);
    EXPECT_EQ(MakeDirs("bare-name"), -1);
    std::system(("rm -rf " + root).c_str());
}
