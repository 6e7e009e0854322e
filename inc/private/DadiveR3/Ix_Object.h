// Base interface of every plug-in object and the interface-id hash.
#pragma once

#include "XPlatform.h"

// h = h * 33 + c over the name's characters (signed 8-bit), wrapping at 32 bits.
inline int XInterfaceIdOf(const char* name)
{
    uint32_t h = 0;
    for (const char* p = name; p && *p; ++p)
        h = h * 33u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
    return static_cast<int>(h);
}

// Declares `static int iid()` for an interface; computed once per module on first use.
#define X_DEFINE_IID(Name)                                       \
    static int iid()                                             \
    {                                                            \
        static const int value = XInterfaceIdOf(#Name);          \
        return value;                                            \
    }

class Ix_Object
{
public:
    virtual ~Ix_Object() {}
    virtual long add_ref(HMODULE from) = 0;
    virtual long release(HMODULE from) = 0;
    virtual bool query_object(int iid, Ix_Object** out, HMODULE from) = 0;
    virtual const char* class_name() const = 0;
};
