// Smart pointer holding one interface of a plug-in object, and object creation by class id.
#pragma once

#include "ClassId.h"
#include "Ix_Object.h"
#include "ModuleHandle.h"
#include "../Utils/IntrusiveRef.h"

// Creates an object of class `clsid` for interface `iid`: the own module first, then the
// plug-in manager's register bank. 0 on success (test *out), 1 null out, 2 unknown class.
int CreateObjectByClassId(const ClassId& clsid, int iid, Ix_Object** out);

// Reports a reference count that went below zero; returns 1 when the caller should break
// into the debugger.
int ReportRefcountAssert();

// Releases `obj` with the own module handle and reports a negative count.
inline void XReleaseChecked(Ix_Object* obj)
{
    if (obj && obj->release(xModuleHandle()) < 0 && ReportRefcountAssert() == 1)
        __builtin_trap();
}

// How XComPtr counts: references are taken and given back with the own module's handle, and a
// count that goes below zero is reported.
struct XComCounting
{
    template <class I>
    static void add_ref(I* p)
    {
        p->add_ref(xModuleHandle());
    }
    template <class I>
    static void release(I* p)
    {
        XReleaseChecked(p);
    }
};

template <class I>
class XComPtr : public IntrusiveRef<I, XComCounting>
{
    typedef IntrusiveRef<I, XComCounting> Base;

public:
    XComPtr() = default;
    // Takes a new reference on `p`.
    explicit XComPtr(I* p) : Base(Base::Share(p)) {}

    // Creates the object by class id; any object held before is released first.
    int create(const ClassId& clsid)
    {
        this->release();
        Ix_Object* obj = nullptr;
        int rc = CreateObjectByClassId(clsid, I::iid(), &obj);
        this->attach(static_cast<I*>(obj));
        return rc;
    }

    bool valid() const { return this->get() != nullptr; }
};
