// FileSource's class table. The file analyzer it plays through comes from MediaFileKit, which
// every host loads before its sources.
#include "Cx_StreamProtocolAdapter_StandardFile.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kStreamProtocolAdapterFile, Cx_StreamProtocolAdapter_StandardFile)
XEND_DEFINE_MODULE()
