// Test plug-in B: creates plug-in A's counter through the register bank.
#include "../TestInterfaces.h"
#include "DadiveR3/XComPtr.h"
#include "DadiveR3/XModuleMacros.h"
#include "Utils/Configure.h"

class Cx_TestCross : public Ix_TestCross, public Ix_TestCounter
{
    X_CLASS_BEGIN(Cx_TestCross)
    X_INTERFACE(Ix_TestCross)
    X_INTERFACE(Ix_TestCounter)
    X_CLASS_END()
public:
    int counter_from_other_module() override
    {
        XComPtr<Ix_TestCounter> counter;
        // Only the class id and the interface are used here, so this module needs no link to the
        // counter's class.
        int rc = counter.create(ClassId(TEST_CLSID_COUNTER));
        // An empty pointer with rc 0 gives -100, and rc 5 would give -105.
        if (rc != 0 || !counter)
            return -100 - rc;
        // A fresh counter returns 1 here and 2 below, so the result also shows that it keeps its
        // state between calls.
        counter->next();
        return counter->next();
    }
    int next() override { return 7; }
    const void* configure_instance() override { return Configure::instance(); }
    const char* module_tag() override { return "B"; }
};

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(TEST_CLSID_CROSS, Cx_TestCross)
XEND_DEFINE_MODULE()
