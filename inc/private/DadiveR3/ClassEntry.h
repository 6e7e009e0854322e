// One record of a module's class-entry table, handed across the module boundary.
// The Windows layout is 60 bytes with 32-bit pointers; here pointers are native, giving 80.
#pragma once

#include <cstddef>

#include "ClassId.h"
#include "Ix_Object.h"

typedef Ix_Object* (*XObjectCreator)(int iid, HMODULE from);
typedef long (*XCountFunc)();

enum XClassType : unsigned char
{
    kClassTypeNone = 0,
    kClassTypeNormal = 1,
    kClassTypeSingleton = 10,  // 10 or more marks a single-instance class
};

struct ClassEntry
{
    unsigned char type;
    unsigned char padding[7];
    const char* class_name;
    ClassId clsid;
    XObjectCreator creator;
    XCountFunc object_count;
    XCountFunc extern_ref_count;
};

static_assert(sizeof(ClassEntry) == 80, "ClassEntry layout is fixed");
static_assert(offsetof(ClassEntry, class_name) == 8, "ClassEntry layout is fixed");
static_assert(offsetof(ClassEntry, clsid) == 16, "ClassEntry layout is fixed");
static_assert(offsetof(ClassEntry, creator) == 56, "ClassEntry layout is fixed");
static_assert(offsetof(ClassEntry, extern_ref_count) == 72, "ClassEntry layout is fixed");

// Full record size; pxGetClassEntryTable clamps callers' sizes to this.
constexpr unsigned kClassEntrySize = sizeof(ClassEntry);
// Version word written by pxGetClassEntryTable.
constexpr int kClassTableVersion = 0x76C04;
