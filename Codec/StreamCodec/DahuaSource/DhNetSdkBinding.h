// dhnetsdk's entry points by ordinal, bound once from the library's ordinal table (ELF has no
// ordinals: see VendorSdk/DahuaNetSdk.h). A table without one of the ordinals leaves the
// binding unbound, and every source operation then fails.
#pragma once

#include "VendorSdk/DahuaNetSdk.h"

struct DhNetSdk
{
    bool bound = false;
    dhsdk::InitExFn init_ex = nullptr;
    dhsdk::SetConnectTimeFn set_connect_time = nullptr;
    dhsdk::SetAutoReconnectFn set_auto_reconnect = nullptr;
    dhsdk::LoginEx2Fn login_ex2 = nullptr;
    dhsdk::LoginFn login = nullptr;
    dhsdk::GetLastErrorFn get_last_error = nullptr;
    dhsdk::StartRealPlayFn start_real_play = nullptr;
    dhsdk::SetRealDataCallBackFn set_real_data_callback = nullptr;
    dhsdk::MakeKeyFrameFn make_key_frame = nullptr;
    dhsdk::StopRealPlayFn stop_real_play = nullptr;
    dhsdk::LogoutFn logout = nullptr;
    dhsdk::PlayBackByTimeFn play_back_by_time = nullptr;
    dhsdk::StopPlayBackFn stop_play_back = nullptr;
    dhsdk::FindFileFn find_file = nullptr;
    dhsdk::FindNextFileFn find_next_file = nullptr;
    dhsdk::FindCloseFn find_close = nullptr;
    dhsdk::PtzControlExFn ptz_control_ex = nullptr;
    dhsdk::PtzControlPresetFn ptz_control_preset = nullptr;
};

// The binding (made at the first call).
const DhNetSdk& Dh();
