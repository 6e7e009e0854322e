// Test plug-in A: a counter and an echo class (the echo answers two interfaces).
#include "../TestInterfaces.h"
#include "DadiveR3/XModuleMacros.h"
#include "Utils/Configure.h"

// The count belongs to the object, so the first next() of a new counter returns 1.
class Cx_TestCounter : public Ix_TestCounter
{
    X_CLASS_BEGIN(Cx_TestCounter)
    X_INTERFACE(Ix_TestCounter)
    X_CLASS_END()
public:
    int next() override { return ++value_; }
    const void* configure_instance() override { return Configure::instance(); }
    const char* module_tag() override { return "A"; }

private:
    int value_ = 0;
};

// Its next() returns a fixed 1000, which a fresh counter's 1 cannot be mistaken for, so a caller
// holding only an Ix_TestCounter can tell which class answered.
class Cx_TestEcho : public Ix_TestEcho, public Ix_TestCounter
{
    X_CLASS_BEGIN(Cx_TestEcho)
    X_INTERFACE(Ix_TestEcho)
    X_INTERFACE(Ix_TestCounter)
    X_CLASS_END()
public:
    int echo(int v) override { return v; }
    int next() override { return 1000; }
    // Same expression as in Cx_TestCounter, so both classes report this module's reader.
    const void* configure_instance() override { return Configure::instance(); }
    const char* module_tag() override { return "A"; }
};

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(TEST_CLSID_COUNTER, Cx_TestCounter)
    XDEFINE_CLASSMAP_ENTRY(TEST_CLSID_ECHO, Cx_TestEcho)
XEND_DEFINE_MODULE()
