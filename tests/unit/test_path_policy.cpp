// Where a file the page names may be written: below the root only, never through a link (a
// symbolic one or a hard one).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Utils/PathPolicy.h"

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

class PathPolicy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/pathpolicyXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
        root = base + "/root";  // created by the policy on first use
        outside = base + "/outside";
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
        WriteFile(outside + "/target.jpg", "keep");
    }
    void TearDown() override
    {
        std::string cleanup = "rm -rf '" + base + "'";
        EXPECT_EQ(std::system(cleanup.c_str()), 0);
    }

    // Writes "new" through the policy; true when it was written (and is where it should be).
    bool Write(const std::string& requested, std::string* reason)
    {
        int fd = path_policy::OpenBelowRoot(root, requested, reason);
        if (fd < 0)
            return false;
        EXPECT_EQ(::write(fd, "new", 3), 3);
        ::close(fd);
        return true;
    }

    std::string base, root, outside;
};

TEST_F(PathPolicy, OnlyRegularFilesBelowTheRoot)
{
    std::string reason;
    ASSERT_TRUE(Write("first.jpg", &reason)) << reason;  // creates the root
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/target.jpg").c_str(), (root + "/link.jpg").c_str()), 0);
    ASSERT_EQ(link((outside + "/target.jpg").c_str(), (root + "/hard.jpg").c_str()), 0);
    WriteFile(root + "/sub/pair.jpg", "pair");
    ASSERT_EQ(link((root + "/sub/pair.jpg").c_str(), (root + "/pair.jpg").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/pipe.jpg").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((root + "/folder.jpg").c_str(), 0755), 0);
    WriteFile(root + "/old.jpg", "old contents, longer than new");

    const struct
    {
        std::string requested;
        std::string lands;  // where it is written, "" when refused
    } cases[] = {
        {"a.jpg", root + "/a.jpg"},
        {root + "/b.jpg", root + "/b.jpg"},
        {root + "//./c.jpg", root + "/c.jpg"},
        {"sub/d.jpg", root + "/sub/d.jpg"},
        {"sub\\e.jpg", root + "/sub/e.jpg"},
        {"./sub//f.jpg", root + "/sub/f.jpg"},
        {"old.jpg", root + "/old.jpg"},
        {"", ""},
        {root, ""},
        {root + "/", ""},
        {"missing/g.jpg", ""},
        {"../escape.jpg", ""},
        {"sub/../h.jpg", ""},
        {"sub\\..\\i.jpg", ""},
        {outside + "/j.jpg", ""},
        {root + "x/k.jpg", ""},  // a sibling whose name starts like the root
        {"/etc/l.jpg", ""},
        {"linkdir/m.jpg", ""},
        {"linkdir/target.jpg", ""},
        {"link.jpg", ""},
        {"hard.jpg", ""},  // a hard link to a file outside the root
        {"pair.jpg", ""},  // one inside it: still a file of two names
        {"sub/pair.jpg", ""},
        {"pipe.jpg", ""},
        {"folder.jpg", ""},
        {std::string("n\0.jpg", 6), ""},
    };
    for (const auto& c : cases)
    {
        reason.clear();
        bool written = Write(c.requested, &reason);
        EXPECT_EQ(written, !c.lands.empty()) << c.requested << ": " << reason;
        if (written)
            EXPECT_EQ(ReadFile(c.lands), "new") << c.requested;
        else
            EXPECT_FALSE(reason.empty()) << c.requested;
    }
    EXPECT_EQ(ReadFile(outside + "/target.jpg"), "keep");
    EXPECT_EQ(ReadFile(root + "/pair.jpg"), "pair");
    struct stat st;
    EXPECT_NE(::lstat((outside + "/j.jpg").c_str(), &st), 0);
    EXPECT_NE(::lstat((outside + "/m.jpg").c_str(), &st), 0);
    EXPECT_NE(::lstat((base + "/escape.jpg").c_str(), &st), 0);
}

TEST_F(PathPolicy, TheRootMayBeALinkTheInstallationChose)
{
    ASSERT_EQ(symlink(outside.c_str(), root.c_str()), 0);
    std::string reason;
    ASSERT_TRUE(Write("x.jpg", &reason)) << reason;
    EXPECT_EQ(ReadFile(outside + "/x.jpg"), "new");
    // A relative root is no root.
    EXPECT_LT(path_policy::OpenBelowRoot("relative/root", "z.jpg", &reason), 0);
}

}  // namespace
