// Main of the BrowserBridge unit tests. The tests leave their servers running until the
// program ends, so connection threads may still be finishing inside ACE when main returns;
// ACE's exit-time clean-up then waits for the thread manager's lock while such a thread, in
// its own exit, waits for the log's lock: the process hung about once in 200 runs under load.
// The results are printed by then, so the program ends without that clean-up.
#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    _exit(result);
}
