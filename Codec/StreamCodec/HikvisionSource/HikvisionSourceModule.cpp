// HikvisionSource's class table and its one-time set-up at load: the SDK, the texts of its
// error codes and FFmpeg's network layer. The SDK is never cleaned up.
#include <ace/Log_Msg.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Cx_CodecStreamDecoder.h"
#include "Cx_StreamDecodeApapter_Dev_Hikvision.h"
#include "Cx_StreamProtocolAdapter_Dev_Hikvision.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"
#include "HikvisionErrors.h"
#include "Utils/PathUtils.h"
#include "VendorSdk/HikNetSdk.h"

namespace {

const char kErrorTextFile[] = "/private/Codec/StreamCodec/StreamAdapter/HikvisionSource/NET_DVR_Error.ini";

struct SdkInit
{
    SdkInit()
    {
        NET_DVR_Init();
        NET_DVR_SetConnectTime(3000, 1);
        NET_DVR_SetReconnect(3000, 1);
        HikvisionErrors().load_file(InstallRoot() + kErrorTextFile);
        avformat_network_init();
    }
};
const SdkInit sdk_init;

}  // namespace

VendorErrorMap& HikvisionErrors()
{
    static VendorErrorMap errors(VendorErrorMap::kHikvision);
    return errors;
}

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY("{506958F6-918A-4a93-A00A-27BC3A633CDF}", Cx_StreamDecodeApapter_Dev_Hikvision)
    XDEFINE_CLASSMAP_ENTRY(clsid::kStreamProtocolAdapterHikvision, Cx_StreamProtocolAdapter_Dev_Hikvision)
    XDEFINE_CLASSMAP_ENTRY("{9901202B-2ADF-42fb-864C-91949F686110}", Cx_CodecStreamDecoder)
XEND_DEFINE_MODULE()
