// RtspSource's class table.
#include "Cx_StreamProtocolAdapter_Protocol_RTSP.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kStreamProtocolAdapterRtsp, Cx_StreamProtocolAdapter_Protocol_RTSP)
XEND_DEFINE_MODULE()
