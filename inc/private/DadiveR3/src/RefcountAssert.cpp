// The assertion shown when a reference count goes below zero. There is no message box here:
// the text goes to stderr and the choice comes from LUMENDECK_ASSERT (abort, retry, ignore);
// by default Retry when a debugger is attached, else Ignore.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "../../Utils/Platform.h"
#include "../XComPtr.h"

int ReportRefcountAssert()
{
    char text[512];
    std::snprintf(text, sizeof(text),
                  "Debug Assertion Failed!\n\nExpression: %s\nFile: %s\nline: %d\n\n(Press Retry to debug the application)",
                  "refcount >= 0", "inc\\private\\DadiveR3\\XComPtr", 208);
    os::DebugOutput(text);
    os::DebugOutput("\n");

    const char* choice = std::getenv("LUMENDECK_ASSERT");
    if (choice && std::strcmp(choice, "abort") == 0)
    {
        raise(SIGABRT);
        _exit(3);
    }
    if (choice && std::strcmp(choice, "ignore") == 0)
        return 0;
    return os::DebuggerAttached() ? 1 : 0;
}
