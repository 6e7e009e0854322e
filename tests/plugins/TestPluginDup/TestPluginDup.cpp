// Test plug-in that registers a class id plug-in A already owns (the first must win).
#include "../TestInterfaces.h"
#include "DadiveR3/XModuleMacros.h"

class Cx_DupCounter : public Ix_TestCounter
{
    X_CLASS_BEGIN(Cx_DupCounter)
    X_INTERFACE(Ix_TestCounter)
    X_CLASS_END()
public:
    int next() override { return -1; }
    const void* configure_instance() override { return nullptr; }
    const char* module_tag() override { return "Dup"; }
};

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(TEST_CLSID_COUNTER, Cx_DupCounter)
    XDEFINE_CLASSMAP_ENTRY(TEST_CLSID_ONLY_IN_DUP, Cx_DupCounter)
XEND_DEFINE_MODULE()
