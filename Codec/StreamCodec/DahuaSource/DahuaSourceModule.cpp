// DahuaSource's class table and its one-time set-up at load: dhnetsdk (bound by ordinal) with
// one thread, a 6 s connect time-out and the reconnect callback, the texts of its error codes
// and FFmpeg's network layer.
#include <ace/Log_Msg.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include "Cx_StreamDecodeApapter_Dev_DaHua.h"
#include "Cx_StreamProtocolAdapter_Dev_DaHua.h"
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"
#include "DahuaErrors.h"
#include "DhNetSdkBinding.h"
#include "Utils/PathUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

const char kErrorTextFile[] = "/private/Codec/StreamCodec/StreamAdapter/DahuaSource/NET_DVR_Error.ini";
const int kSdkThreads = 1;

void Reconnected(dhsdk::LoginId login, char* address, int port, intptr_t user)
{
    ACE_DEBUG((LM_INFO, "%D fHaveReConnect_Fun(loginid:%q dvrip:%s port:%d,user:%q\n", static_cast<ACE_INT64>(login),
               address ? address : "", port, static_cast<ACE_INT64>(user)));
}

struct SdkInit
{
    SdkInit()
    {
        const DhNetSdk& sdk = Dh();
        if (sdk.bound)
        {
            dhsdk::InitParam param;
            param.thread_count = kSdkThreads;
            sdk.init_ex(nullptr, 0, &param);
            sdk.set_connect_time(6000, 1);
            sdk.set_auto_reconnect(&Reconnected, static_cast<intptr_t>(TimeEventEx::instance()->tick_count()));
            ACE_DEBUG((LM_INFO, "%D CLIENT_InitEx ( thread:%d)...\n", kSdkThreads));
        }
        DahuaErrors().load_file(InstallRoot() + kErrorTextFile);
        avformat_network_init();
    }
};
const SdkInit sdk_init;

}  // namespace

VendorErrorMap& DahuaErrors()
{
    static VendorErrorMap errors(VendorErrorMap::kDahua);
    return errors;
}

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY("{45D53BE7-A68C-4c94-A4BC-34ACA378BFB4}", Cx_StreamDecodeApapter_Dev_DaHua)
    XDEFINE_CLASSMAP_ENTRY(clsid::kStreamProtocolAdapterDahua, Cx_StreamProtocolAdapter_Dev_DaHua)
XEND_DEFINE_MODULE()
