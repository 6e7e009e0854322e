// The one module object of each plug-in.
#pragma once

#include "Ix_Object.h"

class Ix_Module
{
public:
    virtual ~Ix_Module() {}
    virtual void uninitialize() = 0;
    virtual long count_unfree_objects() = 0;
    virtual Ix_Object* register_bank() = 0;
    virtual HMODULE module_handle() const = 0;
    virtual HMODULE resource_handle() const = 0;
    virtual HMODULE set_resource_handle(HMODULE h) = 0;
};
