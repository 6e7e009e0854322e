// Holds one reference to an object that counts its own references (add_ref/release): the
// plug-in objects behind XComPtr and the player sessions. `Counting` says how a reference is
// taken and given back: static void add_ref(T*) and static void release(T*).
#pragma once

#include <utility>

template <class T, class Counting>
class IntrusiveRef
{
public:
    IntrusiveRef() : p_(nullptr) {}
    IntrusiveRef(const IntrusiveRef& o) : p_(o.p_)
    {
        if (p_)
            Counting::add_ref(p_);
    }
    IntrusiveRef(IntrusiveRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ~IntrusiveRef() { release(); }

    IntrusiveRef& operator=(const IntrusiveRef& o)
    {
        // The new reference is taken first, so assigning a holder to itself keeps the object.
        if (o.p_)
            Counting::add_ref(o.p_);
        T* old = p_;
        p_ = o.p_;
        if (old)
            Counting::release(old);
        return *this;
    }
    IntrusiveRef& operator=(IntrusiveRef&& o) noexcept
    {
        if (this != &o)
        {
            release();
            p_ = o.p_;
            o.p_ = nullptr;
        }
        return *this;
    }

    // Holds a reference the caller already owns (a creator's or query's result).
    static IntrusiveRef Adopt(T* p)
    {
        IntrusiveRef ref;
        ref.p_ = p;
        return ref;
    }
    // Takes a new reference on `p`, which someone else keeps alive at this moment.
    static IntrusiveRef Share(T* p)
    {
        if (p)
            Counting::add_ref(p);
        return Adopt(p);
    }

    // Gives back any reference held before and holds `p`, a reference the caller owned.
    void attach(T* p)
    {
        release();
        p_ = p;
    }
    // Gives the reference up to the caller, who now owns it.
    T* take()
    {
        T* p = p_;
        p_ = nullptr;
        return p;
    }
    // Gives the reference back; the holder is empty afterwards (before the object may go).
    void release()
    {
        T* old = p_;
        p_ = nullptr;
        if (old)
            Counting::release(old);
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_;
};
