// Choosing the file of a GET, the root containment check and MIME.conf.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>

#include "MIME_Type.h"
#include "StaticFiles.h"

namespace {

StaticFileSettings Settings(int gzip = 0, int vhost = 0)
{
    StaticFileSettings s;
    s.gzip = gzip;
    s.vhost = vhost;
    s.default_document = "index.html";
    s.www = "/srv/app/www/";
    s.www_gzip = "/srv/app/www-gzip/";
    return s;
}

TEST(ChooseStaticFile, FileNames)
{
    struct Case
    {
        int gzip, vhost;
        const char* path;
        const char* host;
        const char* file;  // null: refused
    };
    const Case cases[] = {
        {0, 0, "/", "", "/srv/app/www/index.html"},
        {0, 0, "/sub/dir/", "", "/srv/app/www/index.html"},
        {0, 0, "/app.js", "", "/srv/app/www//app.js"},
        {1, 0, "/app.js", "", "/srv/app/www-gzip//app.js"},
        {0, 0, "/%2e%2e/x", "", "/srv/app/www//%2e%2e/x"},  // not decoded: a literal name
        {0, 0, "/a..b/c", "", "/srv/app/www//a..b/c"},
        {0, 0, "/../etc/passwd", "", nullptr},
        {0, 0, "/a/../b", "", nullptr},
        {0, 0, "/a\\..\\b", "", nullptr},
        {0, 0, "/..", "", nullptr},
        {0, 1, "/x.html", "127.0.0.1:3080", "/srv/app/www/127.0.0.1//x.html"},
        {0, 1, "/", "example", "/srv/app/www/example/index.html"},
        {0, 2, "/x.html", "127.0.0.1:3080", "/srv/app/www/127.0.0.1-3080//x.html"},
        {0, 1, "/x", "..", nullptr},
        {0, 1, "/x", "../etc", nullptr},
        {0, 1, "/x", "a/b", nullptr},
        {0, 1, "/x", "a\\b", nullptr},
        {0, 1, "/x", "", nullptr},
        {0, 2, "/x", "..:80", "/srv/app/www/..-80//x"},  // an ordinary folder name
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.path) + " host " + c.host);
        StaticFileChoice choice;
        bool ok = ChooseStaticFile(Settings(c.gzip, c.vhost), c.path, c.host, &choice);
        EXPECT_EQ(ok, c.file != nullptr);
        if (ok && c.file)
        {
            EXPECT_EQ(choice.file, c.file);
        }
    }
}

TEST(ChooseStaticFile, DefaultDocumentIsCheckedToo)
{
    StaticFileSettings s = Settings();
    s.default_document = "../secret";
    StaticFileChoice choice;
    EXPECT_FALSE(ChooseStaticFile(s, "/", "", &choice));
    s.www.clear();
    EXPECT_FALSE(ChooseStaticFile(s, "/x", "", &choice));
}

class Root : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bb-root-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        root_ = dir_ + "/www/";
        ASSERT_EQ(system(("mkdir -p " + root_ + "sub && echo in > " + root_ + "sub/in.txt && echo out > " + dir_ +
                          "/out.txt && ln -s " + dir_ + "/out.txt " + root_ + "link.txt && ln -s sub " + root_ +
                          "sublink")
                             .c_str()),
                  0);
    }
    void TearDown() override { system(("rm -rf " + dir_).c_str()); }
    std::string dir_, root_;
};

TEST_F(Root, ContainmentFollowsLinks)
{
    EXPECT_TRUE(ExistsInsideRoot(root_ + "/sub/in.txt", root_));
    EXPECT_TRUE(ExistsInsideRoot(root_ + "sublink/in.txt", root_));
    EXPECT_TRUE(ExistsInsideRoot(root_ + "sub", root_));
    EXPECT_FALSE(ExistsInsideRoot(root_ + "link.txt", root_));
    EXPECT_FALSE(ExistsInsideRoot(root_ + "missing", root_));
    EXPECT_FALSE(ExistsInsideRoot(root_ + "sub/in.txt", dir_ + "/nowhere/"));
    EXPECT_EQ(ReadWholeFile(root_ + "sub/in.txt"), "in\n");
    EXPECT_EQ(ReadWholeFile(root_ + "sub"), "");  // a folder has no bytes (and does not throw)
    EXPECT_EQ(ReadWholeFile(root_ + "missing"), "");
}

TEST(MimeType, ParsesCrLfEntries)
{
    auto t = MIME_Type::Parse(".mp4=video/mp4\r\n.js=a\r\n.js=application/javascript\r\n.x=a=b\r\n.last=none");
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t[".mp4"], "video/mp4");
    EXPECT_EQ(t[".js"], "application/javascript");
    EXPECT_EQ(t[".x"], "a=b");
    EXPECT_EQ(t.count(".last"), 0u);

    EXPECT_TRUE(MIME_Type::Parse(".html=text/html\n.js=x\n").empty());
    auto joined = MIME_Type::Parse("junk\r\n.css=text/css\r\n");
    EXPECT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined["junk\r\n.css"], "text/css");
}

TEST(MimeType, ExtensionIsFromTheLastDot)
{
    EXPECT_EQ(FileExtension("/a/b.min.js"), ".js");
    EXPECT_EQ(FileExtension("/a/noext"), "");
    EXPECT_EQ(FileExtension("*.mp4"), ".mp4");
    EXPECT_EQ(FileExtension("/a.b/c"), ".b/c");
}

}  // namespace
