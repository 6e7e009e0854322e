// Smart pointer holding one interface of a plug-in object, and object creation by class id.
#pragma once

#include "ClassId.h"
#include "Ix_Object.h"
#include "ModuleHandle.h"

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

template <class I>
class XComPtr
{
public:
    XComPtr() : p_(nullptr) {}
    // Takes a new reference on `p`.
    explicit XComPtr(I* p) : p_(p)
    {
        if (p_)
            p_->add_ref(xModuleHandle());
    }
    XComPtr(const XComPtr& o) : p_(o.p_)
    {
        if (p_)
            p_->add_ref(xModuleHandle());
    }
    XComPtr(XComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~XComPtr() { release(); }

    XComPtr& operator=(const XComPtr& o)
    {
        if (o.p_)
            o.p_->add_ref(xModuleHandle());
        I* old = p_;
        p_ = o.p_;
        if (old)
            XReleaseChecked(old);
        return *this;
    }
    XComPtr& operator=(XComPtr&& o) noexcept
    {
        if (this != &o)
        {
            release();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }

    // Creates the object by class id; any object held before is released first.
    int create(const ClassId& clsid)
    {
        release();
        Ix_Object* obj = nullptr;
        int rc = CreateObjectByClassId(clsid, I::iid(), &obj);
        p_ = static_cast<I*>(obj);
        return rc;
    }

    // Adopts a reference the caller already owns (for example from query_object).
    void attach(I* p)
    {
        release();
        p_ = p;
    }

    void release()
    {
        I* old = p_;
        p_ = nullptr;
        if (old)
            XReleaseChecked(old);
    }

    I* get() const { return p_; }
    I* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool valid() const { return p_ != nullptr; }

private:
    I* p_;
};
