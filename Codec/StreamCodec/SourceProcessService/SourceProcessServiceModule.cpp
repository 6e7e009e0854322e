// SourceProcessService's class table.
#include "Cx_SourceProcessService.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

// Ties the class id to Cx_SourceProcessService, the one entry in this table.
XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kSourceProcessService, Cx_SourceProcessService)
XEND_DEFINE_MODULE()
