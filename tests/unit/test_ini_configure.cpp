#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "Utils/Configure.h"
#include "Utils/IniFile.h"

namespace {
std::string TempFile(const std::string& content)
{
    char tmpl[] = "/tmp/lumendeck-ini-XXXXXX";
    int fd = mkstemp(tmpl);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
    return tmpl;
}
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(IniFile, ReadsCaseInsensitivelyFirstMatchWins)
{
    std::string f = TempFile("; comment\n[Listen]\nVideo_Port = 3081\nvideo_port=9\n[listen]\nvideo_port=7\n[WWW]\nroot=\"/srv/www\"\n");
    EXPECT_EQ(ini::ReadString(f, "LISTEN", "video_port"), "3081");
    EXPECT_EQ(ini::ReadString(f, "www", "ROOT"), "/srv/www");
    EXPECT_EQ(ini::ReadString(f, "LISTEN", "missing", "dflt"), "dflt");
    EXPECT_EQ(ini::ReadString("/nonexistent/x.ini", "A", "b"), "");
    std::remove(f.c_str());
}

TEST(IniFile, WriteKeepsEverythingElseByteForByte)
{
    const std::string before =
        "; LumenDeck settings\r\n[LISTEN]\r\nvideo_port=3081   ; frame port\r\n\r\n# kept\r\n[PATH]\r\nbin=old\r\nwww=keep\r\n[SETTING]\r\nstream_strategy=1\r\n";
    std::string f = TempFile(before);
    ASSERT_TRUE(ini::WriteString(f, "path", "BIN", "/opt/app"));
    const std::string expected =
        "; LumenDeck settings\r\n[LISTEN]\r\nvideo_port=3081   ; frame port\r\n\r\n# kept\r\n[PATH]\r\nBIN=/opt/app\r\nwww=keep\r\n[SETTING]\r\nstream_strategy=1\r\n";
    EXPECT_EQ(Slurp(f), expected);

    // A new key goes to the end of its section; a new section to the end of the file.
    ASSERT_TRUE(ini::WriteString(f, "PATH", "workspace", "/opt"));
    ASSERT_TRUE(ini::WriteString(f, "NEW", "k", "v"));
    EXPECT_EQ(Slurp(f),
              "; LumenDeck settings\r\n[LISTEN]\r\nvideo_port=3081   ; frame port\r\n\r\n# kept\r\n[PATH]\r\nBIN=/opt/app\r\nwww=keep\r\nworkspace=/opt\r\n[SETTING]\r\nstream_strategy=1\r\n[NEW]\r\nk=v\r\n");
    std::remove(f.c_str());
}

TEST(IniFile, WriteCreatesFileButNotFolder)
{
    std::string f = "/tmp/lumendeck-ini-new-" + std::to_string(getpid()) + ".ini";
    std::remove(f.c_str());
    ASSERT_TRUE(ini::WriteString(f, "PATH", "www", "/x/www/"));
    EXPECT_EQ(Slurp(f), "[PATH]\nwww=/x/www/\n");
    EXPECT_FALSE(ini::WriteString("/nonexistent-folder/c.ini", "A", "b", "c"));
    std::remove(f.c_str());
}

// One Configure per process (module): the cases run in order against one file.
TEST(Configure, CachesAndParses)
{
    Configure* cfg = Configure::instance();
    // Read before a file is set: cached empty for good.
    EXPECT_EQ(cfg->get_string("EARLY", "key"), "");

    std::string longv(1500, 'v');
    std::string f = TempFile("[EARLY]\nkey=late\n[LISTEN]\nvideo_port=12abc\nletters=abc\nneg= -5\n[LONG]\nv=" + longv + "\n");
    cfg->set_file(f.c_str());
    EXPECT_EQ(cfg->get_string("EARLY", "key"), "");  // the early read stays
    EXPECT_EQ(cfg->get_int("LISTEN", "video_port", 0), 12);
    EXPECT_EQ(cfg->get_int("LISTEN", "letters", 7), 0);
    EXPECT_EQ(cfg->get_int("LISTEN", "neg", 7), -5);
    EXPECT_EQ(cfg->get_int("LISTEN", "absent", 7), 7);
    EXPECT_EQ(cfg->get_string("LONG", "v").size(), 1023u);
    // Case-sensitive cache keys, both read the same value.
    EXPECT_EQ(cfg->get_string("listen", "video_port"), "12abc");

    // A key added later by another program is not seen.
    {
        std::ofstream out(f, std::ios::app);
        out << "[LATER]\nadded=1\n";
    }
    EXPECT_EQ(cfg->get_string("LISTEN", "absent"), "");

    // set_string is seen at once, also when the file write fails.
    EXPECT_NE(cfg->set_string("PATH", "www", "/srv/www/"), 0);
    EXPECT_EQ(cfg->get_string("PATH", "www"), "/srv/www/");
    EXPECT_EQ(ini::ReadString(f, "PATH", "www"), "/srv/www/");
    cfg->set_file("/nonexistent-folder/configure.ini");
    EXPECT_EQ(cfg->set_string("PATH", "bin", "/b"), 0);
    EXPECT_EQ(cfg->get_string("PATH", "bin"), "/b");
    std::remove(f.c_str());
}
