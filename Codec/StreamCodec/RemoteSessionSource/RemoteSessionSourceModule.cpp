// RemoteSessionSource's class table, and the end of its Ice communicator before the process
// tears its libraries down.
#include "Cx_StreamProtocolAdapter_Protocol_Ice371.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"
#include "ice_impl/IceVideoApplication.h"

namespace {

// Runs when the process ends (plug-ins are never unloaded before): Ice's threads must not
// outlive the libraries they run in.
struct CommunicatorEnd
{
    ~CommunicatorEnd() { IceVideoApplication::instance()->shutdown(2000); }
};
const CommunicatorEnd communicator_end;

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kStreamProtocolAdapterIceSession, Cx_StreamProtocolAdapter_Protocol_Ice371)
XEND_DEFINE_MODULE()
