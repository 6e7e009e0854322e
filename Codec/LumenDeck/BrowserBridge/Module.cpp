// BrowserBridge's class table: the service object is its one class.
#include "Cx_BrowserBridge.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kBrowserBridge, Cx_BrowserBridge)
XEND_DEFINE_MODULE()
