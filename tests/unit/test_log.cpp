// The rotating log, each scenario in a process of its own (the log is one per process).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#ifndef LOG_PROBE
#error LOG_PROBE must name the log_probe program
#endif

namespace {

struct TempDir
{
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/lumendeck-log-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf " + path).c_str()); }
};

long long SizeOf(const std::string& f)
{
    struct stat st;
    return stat(f.c_str(), &st) == 0 ? st.st_size : -1;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, size_t size)
{
    std::ofstream out(path, std::ios::binary);
    out << std::string(size, 'o');
}

// Puts a folder holding a file where the log file `name` goes, so that it can be neither
// deleted nor opened; returns `name` (the probe's "unblock" removes it).
std::string BlockFile(const std::string& name)
{
    EXPECT_EQ(mkdir(name.c_str(), 0755), 0);
    WriteFile(name + "/keep", 1);
    return name;
}

// Runs the probe; returns its standard output.
std::string RunProbe(const std::string& path, int max, int count, int flags, int records, int len,
                     const std::string& mode = "flush")
{
    std::string out_file = path.substr(0, path.find("/lumendeck-log-") + 21) + "/probe.stdout";
    std::string cmd = std::string(LOG_PROBE) + " '" + path + "' " + std::to_string(max) + " " + std::to_string(count) +
                      " " + std::to_string(flags) + " " + std::to_string(records) + " " + std::to_string(len) + " " +
                      mode + " > '" + out_file + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::string out = Slurp(out_file);
    std::remove(out_file.c_str());
    return out;
}

int CountRecords(const std::string& text)
{
    int n = 0;
    for (size_t p = 0; (p = text.find("\nR", p)) != std::string::npos; ++p)
        ++n;
    if (text.compare(0, 1, "R") == 0)
        ++n;
    return n;
}

}  // namespace

TEST(RotatingLog, RotatesAtTheLimitAndKeepsCountFiles)
{
    TempDir dir;
    const std::string log = dir.path + "/log/LumenDeck.log";  // folder missing: created
    RunProbe(log, 1000, 3, 2, 50, 100);
    for (int i = 0; i < 3; ++i)
    {
        std::string f = i == 0 ? log : log + "." + std::to_string(i);
        long long size = SizeOf(f);
        EXPECT_GE(size, 0) << f;
        EXPECT_LT(size, 1000 + 200) << f;  // at most one record beyond the limit
    }
    EXPECT_EQ(SizeOf(log + ".3"), -1);
    // 50 records of 100 bytes plus the writer's own lines: more than two rotations, and the
    // newest records are in the file the writer is on.
    std::string all = Slurp(log) + Slurp(log + ".1") + Slurp(log + ".2");
    EXPECT_NE(all.find("R49:"), std::string::npos);
}

TEST(RotatingLog, StartsInTheFirstFileBelowTheLimit)
{
    TempDir dir;
    const std::string log = dir.path + "/LumenDeck.log";
    WriteFile(log, 6000);
    WriteFile(log + ".1", 10);
    RunProbe(log, 5000, 20, 2, 3, 50);
    EXPECT_EQ(SizeOf(log), 6000);
    std::string one = Slurp(log + ".1");
    EXPECT_EQ(one.compare(0, 10, std::string(10, 'o')), 0);  // appended, not emptied
    EXPECT_NE(one.find("R2:"), std::string::npos);
}

TEST(RotatingLog, AllFilesFullAppendsToTheFirst)
{
    TempDir dir;
    const std::string log = dir.path + "/LumenDeck.log";
    WriteFile(log, 3000);
    WriteFile(log + ".1", 3000);
    RunProbe(log, 2000, 2, 2, 1, 40);
    // Appended to, not emptied: the old content is still at its start.
    EXPECT_EQ(Slurp(log).compare(0, 3000, std::string(3000, 'o')), 0);
    EXPECT_GT(SizeOf(log), 3000);
}

TEST(RotatingLog, WrapsToTheFirstFileAndEmptiesIt)
{
    TempDir dir;
    const std::string log = dir.path + "/LumenDeck.log";
    WriteFile(log, 1500);
    WriteFile(log + ".1", 990);  // the last file: one record takes it over the limit
    // Count 2: start on .1 (the first below the limit), rotate to index 0, which is emptied.
    RunProbe(log, 1000, 2, 2, 3, 100);
    std::string first = Slurp(log);
    EXPECT_EQ(first.find("oooo"), std::string::npos);
    EXPECT_NE(first.find("R2:"), std::string::npos);
}

TEST(RotatingLog, FlagsChooseFileAndConsole)
{
    TempDir dir;
    const std::string log = dir.path + "/a.log";
    std::string out = RunProbe(log, 100000, 2, 2, 2, 30);
    EXPECT_EQ(out.find("R1:"), std::string::npos);
    EXPECT_NE(Slurp(log).find("R1:"), std::string::npos);

    const std::string log1 = dir.path + "/b.log";
    out = RunProbe(log1, 100000, 2, 1, 2, 30);
    EXPECT_EQ(out.find("R1:"), std::string::npos);  // no file, so nothing at all
    EXPECT_EQ(SizeOf(log1), -1);

    const std::string log3 = dir.path + "/c.log";
    out = RunProbe(log3, 100000, 2, 3, 2, 30);
    EXPECT_NE(out.find("R1:"), std::string::npos);
    EXPECT_NE(Slurp(log3).find("R1:"), std::string::npos);
}

TEST(RotatingLog, RecordsQueuedAtExitAreWritten)
{
    TempDir dir;
    const std::string log = dir.path + "/exit.log";
    RunProbe(log, 100000000, 1, 2, 2000, 60, "exit");
    EXPECT_EQ(CountRecords(Slurp(log)), 2000);
}

TEST(RotatingLog, FileThatFailedToOpenAtRotationIsTriedAgain)
{
    TempDir dir;
    const std::string log = dir.path + "/LumenDeck.log";
    // Records are lost while the blocker stands, not for the rest of the process.
    const std::string blocker = BlockFile(log + ".1");
    RunProbe(log, 1000, 2, 2, 12, 100, "unblock '" + blocker + "'");
    std::string after = Slurp(log + ".1");
    EXPECT_NE(after.find("S0:"), std::string::npos);
    EXPECT_NE(after.find("S5:"), std::string::npos);
}

TEST(RotatingLog, ConsoleShowsTheRecordsABlockedFileMisses)
{
    TempDir dir;
    const std::string log = dir.path + "/LumenDeck.log";
    // While the rotation's file cannot be opened, records miss the files but still reach the
    // console of a log opened with flags 3.
    const std::string blocker = BlockFile(log + ".1");
    // Three files, so that no file is emptied again before it is read.
    const std::string out = RunProbe(log, 1000, 3, 3, 12, 100, "unblock '" + blocker + "'");
    const std::string files = Slurp(log) + Slurp(log + ".1") + Slurp(log + ".2");
    int dropped = 0;
    for (const char* prefix : {"R", "S"})
        for (int i = 0; i < 12; ++i)
        {
            const std::string record = std::string("\n") + prefix + std::to_string(i) + ":";
            EXPECT_NE(out.find(record), std::string::npos) << record.substr(1);
            dropped += files.find(record) != std::string::npos ? 0 : 1;
        }
    EXPECT_GT(dropped, 0) << "some records fell while the file was blocked";
}

TEST(RotatingLog, CountOneRestartsTheOneFile)
{
    TempDir dir;
    const std::string log = dir.path + "/one.log";
    RunProbe(log, 500, 1, 2, 12, 100);
    EXPECT_LT(SizeOf(log), 700);
    EXPECT_EQ(SizeOf(log + ".1"), -1);
    EXPECT_NE(Slurp(log).find("R11:"), std::string::npos);
}

// The writer thread is stopped before ACE's own exit clean-up: a writer that ended during it
// crashed about one exit in 400. Many short-lived processes, 16 at a time, must all end cleanly.
TEST(RotatingLog, ManyProcessesExitCleanly)
{
    TempDir dir;
    const std::string cmd = "seq 400 | xargs -P16 -I{} sh -c \"" + std::string(LOG_PROBE) + " '" + dir.path +
                            "/p{}.log' 100000 2 3 2 30 flush > /dev/null 2>&1 || echo crash\" > '" + dir.path +
                            "/result.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Slurp(dir.path + "/result.txt"), "");
}
