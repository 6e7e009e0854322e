/*
 * Turns the library's ordinal table into typed function pointers. Dh() builds the set once, at its
 * first call: BindAll has Bind look up each ordinal and sets bound only if all were found. A
 * missing ordinal leaves its pointer null, so callers must test bound before calling through one.
 */
#include "DhNetSdkBinding.h"

#include <ace/Log_Msg.h>

namespace {

// The cast is unchecked: an ordinal paired with the wrong field compiles and fails only when
// called.
template <class Fn>
bool Bind(int ordinal, Fn* out)
{
    void* entry = ordinal >= 0 && ordinal < dhsdk::kOrdinalCount ? dhnetsdk_ordinal_table[ordinal] : nullptr;
    if (!entry)
    {
        ACE_ERROR((LM_ERROR, "%D dhnetsdk has no entry point of ordinal %d\n", ordinal));
        return false;
    }
    *out = reinterpret_cast<Fn>(entry);
    return true;
}

DhNetSdk BindAll()
{
    using namespace dhsdk;
    DhNetSdk sdk;
    bool ok = true;
    // &= does not short-circuit, so one run logs each missing ordinal.
    ok &= Bind(kInitEx, &sdk.init_ex);
    ok &= Bind(kSetConnectTime, &sdk.set_connect_time);
    ok &= Bind(kSetAutoReconnect, &sdk.set_auto_reconnect);
    ok &= Bind(kLoginEx2, &sdk.login_ex2);
    ok &= Bind(kLogin, &sdk.login);
    ok &= Bind(kGetLastError, &sdk.get_last_error);
    ok &= Bind(kStartRealPlay, &sdk.start_real_play);
    ok &= Bind(kSetRealDataCallBack, &sdk.set_real_data_callback);
    ok &= Bind(kMakeKeyFrame, &sdk.make_key_frame);
    ok &= Bind(kStopRealPlay, &sdk.stop_real_play);
    ok &= Bind(kLogout, &sdk.logout);
    ok &= Bind(kPlayBackByTime, &sdk.play_back_by_time);
    ok &= Bind(kStopPlayBack, &sdk.stop_play_back);
    ok &= Bind(kFindFile, &sdk.find_file);
    ok &= Bind(kFindNextFile, &sdk.find_next_file);
    ok &= Bind(kFindClose, &sdk.find_close);
    ok &= Bind(kPtzControlEx, &sdk.ptz_control_ex);
    ok &= Bind(kPtzControlPreset, &sdk.ptz_control_preset);
    sdk.bound = ok;
    return sdk;
}

}  // namespace

const DhNetSdk& Dh()
{
    static const DhNetSdk sdk = BindAll();
    return sdk;
}
