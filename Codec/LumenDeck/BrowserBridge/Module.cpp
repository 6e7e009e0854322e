// BrowserBridge's class table: the service object is its one class. At the end of the process
// the talkback sessions and the Ice side end before the libraries are torn down.
#include "Cx_BrowserBridge.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"
#include "av_stream/AVStreamAttemper.h"
#include "ice_impl/IceWebApplication.h"

namespace {

// Runs when the process ends (plug-ins are never unloaded before): audio and Ice threads must
// not outlive the libraries they run in.
struct ServiceEnd
{
    ~ServiceEnd()
    {
        AVStreamAttemper::instance()->stop_all(2000);
        IceWebApplication::instance()->shutdown(2000);
    }
};
const ServiceEnd service_end;

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY(clsid::kBrowserBridge, Cx_BrowserBridge)
XEND_DEFINE_MODULE()
