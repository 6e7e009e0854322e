// The class table of a plug-in. One source file of each plug-in writes:
//   XBEGIN_DEFINE_MODULE()
//       XDEFINE_CLASSMAP_ENTRY(clsid::kBrowserBridge, Cx_BrowserBridge)
//   XEND_DEFINE_MODULE()
// The plug-in then links the module glue (lumendeck_glue), which provides the exports.
#pragma once

#include <cstring>

#include "ClassEntry.h"
#include "Cx_Object.h"

// The table the glue walks; defined by XBEGIN/XEND_DEFINE_MODULE in the plug-in.
ClassEntry* xModuleClassTable();

template <class T>
ClassEntry XMakeClassEntry(const char* id, unsigned char type = kClassTypeNormal)
{
    ClassEntry e;
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    e.type = type;
    e.class_name = T::x_wrapper_name();
    e.clsid.assign(id);
    e.creator = &Cx_Object<T>::create_object;
    e.object_count = &Cx_Object<T>::object_count;
    e.extern_ref_count = &Cx_Object<T>::extern_ref_count;
    return e;
}

inline ClassEntry XClassTableEnd()
{
    ClassEntry e;
    std::memset(static_cast<void*>(&e), 0, sizeof(e));
    e.class_name = "";
    return e;
}

#define XBEGIN_DEFINE_MODULE()                 \
    ClassEntry* xModuleClassTable()            \
    {                                          \
        static ClassEntry table[] = {
#define XDEFINE_CLASSMAP_ENTRY(id, Cls) XMakeClassEntry<Cls>(id),
#define XEND_DEFINE_MODULE()                   \
            XClassTableEnd()                   \
        };                                     \
        return table;                          \
    }
