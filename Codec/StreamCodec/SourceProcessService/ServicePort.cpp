/*
 * Parses the port digit by digit, giving up at the first unfit character.
 */
#include "ServicePort.h"

int ParseServicePort(const char* text)
{
    if (!text || !*text)
        return -1;
    long value = 0;
    for (const char* p = text; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return -1;
        value = value * 10 + (*p - '0');
        // Checked per digit: value stays at or below 655359, so a long digit string cannot
        // overflow.
        if (value > 65535)
            return -1;
    }
    return value >= 1 ? static_cast<int>(value) : -1;
}
