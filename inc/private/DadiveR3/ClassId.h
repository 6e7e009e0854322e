// Class ids: braced GUID strings held in a 40-character buffer, compared exactly.
#pragma once

#include <cstring>

struct ClassId
{
    enum { kSize = 40 };
    char str[kSize];

    ClassId() { std::memset(str, 0, sizeof(str)); }
    ClassId(const char* s) { assign(s); }  // NOLINT: implicit by design, like a string
    void assign(const char* s)
    {
        std::memset(str, 0, sizeof(str));
        if (s)
            std::strncpy(str, s, kSize - 1);
    }
    const char* c_str() const { return str; }
    bool empty() const { return str[0] == 0; }
    bool operator==(const ClassId& o) const { return std::strncmp(str, o.str, kSize) == 0; }
    bool operator!=(const ClassId& o) const { return !(*this == o); }
};
