// Interfaces of the test plug-ins that prove the module glue and the plug-in manager.
#pragma once

#include "DadiveR3/Ix_Object.h"

class Ix_TestCounter : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_TestCounter)
    virtual int next() = 0;
    // Address of the module's own settings reader (each module must have its own).
    virtual const void* configure_instance() = 0;
    virtual const char* module_tag() = 0;
};

class Ix_TestEcho : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_TestEcho)
    virtual int echo(int v) = 0;
};

class Ix_TestCross : public Ix_Object
{
public:
    X_DEFINE_IID(Ix_TestCross)
    // Creates a counter of another plug-in by class id and returns its next() (or -100 - rc).
    virtual int counter_from_other_module() = 0;
};

#define TEST_CLSID_COUNTER "{1111AAAA-2222-3333-4444-555555555555}"
#define TEST_CLSID_ECHO "{11111111-2222-3333-4444-666666666666}"
#define TEST_CLSID_CROSS "{11111111-2222-3333-4444-777777777777}"
#define TEST_CLSID_ONLY_IN_DUP "{11111111-2222-3333-4444-888888888888}"
