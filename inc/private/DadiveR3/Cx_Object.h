// Cx_Object<T>: gives an implementation class its reference count, interface query,
// class name and creator. T declares its interfaces with X_CLASS_BEGIN / X_INTERFACE.
#pragma once

#include <atomic>

#include "ModuleHandle.h"
#include "Ix_Object.h"

// Inside an implementation class:
//   X_CLASS_BEGIN(Cx_Foo)
//     X_INTERFACE(Ix_Foo)
//   X_CLASS_END()
#define X_CLASS_BEGIN(Name)                                                  \
public:                                                                      \
    static const char* x_class_name() { return #Name; }                      \
    static const char* x_wrapper_name() { return "Cx_Object<" #Name ">"; }   \
    bool x_query_interface(int x_iid, Ix_Object** x_out)                     \
    {
#define X_INTERFACE(Interface)                                               \
        if (x_iid == Interface::iid())                                       \
        {                                                                    \
            *x_out = static_cast<Ix_Object*>(static_cast<Interface*>(this)); \
            return true;                                                     \
        }
#define X_CLASS_END()                                                        \
        return false;                                                        \
    }                                                                        \
private:

template <class T>
class Cx_Object : public T
{
public:
    // The class entry's creator: an object with count 1 owned by the caller, or null
    // (and nothing left behind) when T does not implement `iid`. The construction reference
    // is the module's own, so it is given back with the own handle: the caller's reference
    // alone counts as outside, and its release brings the outside count back to zero.
    static Ix_Object* create_object(int iid, HMODULE from)
    {
        Cx_Object<T>* self = new Cx_Object<T>();
        Ix_Object* result = nullptr;
        self->query_object(iid, &result, from);
        self->release(xModuleHandle());
        return result;
    }

    static long object_count() { return live_count().load(); }
    static long extern_ref_count() { return outside_refs().load(); }

    long add_ref(HMODULE from) override
    {
        if (from != xModuleHandle())
            ++outside_refs();
        return ++refcount_;
    }

    long release(HMODULE from) override
    {
        if (from != xModuleHandle())
            --outside_refs();
        long count = --refcount_;
        if (count == 0)
            delete this;
        return count;
    }

    bool query_object(int iid, Ix_Object** out, HMODULE from) override
    {
        Ix_Object* found = nullptr;
        if (!out || !this->x_query_interface(iid, &found))
            return false;
        *out = found;
        add_ref(from);
        return true;
    }

    const char* class_name() const override { return T::x_class_name(); }

protected:
    Cx_Object() : refcount_(1) { ++live_count(); }
    ~Cx_Object() override { --live_count(); }

private:
    Cx_Object(const Cx_Object&) = delete;
    Cx_Object& operator=(const Cx_Object&) = delete;

    // Per module and per T: the templates are instantiated with hidden visibility.
    static std::atomic<long>& live_count()
    {
        static std::atomic<long> value(0);
        return value;
    }
    static std::atomic<long>& outside_refs()
    {
        static std::atomic<long> value(0);
        return value;
    }

    std::atomic<long> refcount_;
};
