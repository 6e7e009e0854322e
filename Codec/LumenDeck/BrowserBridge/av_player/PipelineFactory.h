// Where the players get MediaPipeline's objects (stream player, decoder, scaler). In the
// service they are created by class id; tests hand the players objects of their own.
#pragma once

#include "DadiveR3/Ix_Object.h"
#include "DadiveR3/XComPtr.h"

class PipelineFactory
{
public:
    virtual ~PipelineFactory() {}
    // A new object of class `clsid` for interface `iid` (a reference the caller owns), or
    // null when it cannot be created.
    virtual Ix_Object* create(const char* clsid, int iid) = 0;

    template <class I>
    XComPtr<I> make(const char* clsid)
    {
        XComPtr<I> p;
        p.attach(static_cast<I*>(create(clsid, I::iid())));
        return p;
    }
};

// Creates through CreateObjectByClassId (own module, then the plug-in manager).
PipelineFactory* ClassIdPipelineFactory();
