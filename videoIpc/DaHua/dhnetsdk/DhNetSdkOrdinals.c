/* dhnetsdk's entry points by ordinal. ELF has no ordinals: the library exports this one table
   instead, indexed by the ordinals DahuaSource binds (VendorSdk/DahuaNetSdk.h gives each
   ordinal's function type). Unused ordinals are null. */
#define DH_ORDINAL_COUNT 1024

/* Defined in DhNetSdkStandIn.cpp; only their addresses are taken here. */
#define DH_DECLARE(name) extern void name(void)
DH_DECLARE(dh_InitEx);
DH_DECLARE(dh_SetConnectTime);
DH_DECLARE(dh_SetAutoReconnect);
DH_DECLARE(dh_LoginEx2);
DH_DECLARE(dh_Login);
DH_DECLARE(dh_GetLastError);
DH_DECLARE(dh_StartRealPlay);
DH_DECLARE(dh_SetRealDataCallBack);
DH_DECLARE(dh_MakeKeyFrame);
DH_DECLARE(dh_StopRealPlay);
DH_DECLARE(dh_Logout);
DH_DECLARE(dh_PlayBackByTime);
DH_DECLARE(dh_StopPlayBack);
DH_DECLARE(dh_FindFile);
DH_DECLARE(dh_FindNextFile);
DH_DECLARE(dh_FindClose);
DH_DECLARE(dh_PtzControlEx);
DH_DECLARE(dh_PtzControlPreset);

__attribute__((visibility("default"))) void* const dhnetsdk_ordinal_table[DH_ORDINAL_COUNT] = {
    [3] = (void*)&dh_SetConnectTime,
    [5] = (void*)&dh_Login,
    [6] = (void*)&dh_Logout,
    [11] = (void*)&dh_StartRealPlay,
    [12] = (void*)&dh_StopRealPlay,
    [26] = (void*)&dh_StopPlayBack,
    [41] = (void*)&dh_PtzControlEx,
    [63] = (void*)&dh_MakeKeyFrame,
    [69] = (void*)&dh_FindFile,
    [70] = (void*)&dh_FindNextFile,
    [71] = (void*)&dh_FindClose,
    [90] = (void*)&dh_GetLastError,
    [92] = (void*)&dh_PlayBackByTime,
    [103] = (void*)&dh_PtzControlPreset,
    [127] = (void*)&dh_SetAutoReconnect,
    [535] = (void*)&dh_InitEx,
    [557] = (void*)&dh_LoginEx2,
    [892] = (void*)&dh_SetRealDataCallBack,
};
