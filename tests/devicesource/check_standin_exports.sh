#!/bin/sh
# The vendor SDK stand-ins export exactly the calls the device sources make (dhnetsdk: its
# ordinal table only), and the device plug-ins only their plug-in entry points.
#   check_standin_exports.sh <stage>
stage=$1
fail=0
check() {
  lib=$1; shift
  want=$(printf '%s\n' "$@" | sort)
  got=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVW]$/ {print $3}' | grep -v '^_\(init\|fini\|edata\|end\|_bss_start\)$' | sort)
  if [ "$got" != "$want" ]; then
    echo "FAIL $lib exports:"; echo "$got"; fail=1
  else
    echo "ok $lib"
  fi
}
check "$stage/videoIpc/HikVision/HCNetSDK.so" \
  NET_DVR_Init NET_DVR_SetConnectTime NET_DVR_SetReconnect NET_DVR_GetLastError NET_DVR_Login_V40 \
  NET_DVR_Logout NET_DVR_Logout_V30 NET_DVR_RealPlay_V30 NET_DVR_StopRealPlay NET_DVR_MakeKeyFrame \
  NET_DVR_MakeKeyFrameSub NET_DVR_PTZControl_Other NET_DVR_PlayBackByTime_V40 NET_DVR_SetPlayBackESCallBack \
  NET_DVR_PlayBackControl_V40 NET_DVR_PlayBackControl NET_DVR_StopPlayBack NET_DVR_FindFile_V40 \
  NET_DVR_FindNextFile_V30 NET_DVR_FindClose_V30
check "$stage/videoIpc/HikVision/PlayCtrl.so" \
  PlayM4_GetPort PlayM4_FreePort PlayM4_SetStreamOpenMode PlayM4_OpenStream PlayM4_SetDecCallBackMend \
  PlayM4_Play PlayM4_InputData PlayM4_ResetBuffer PlayM4_Fast PlayM4_Slow PlayM4_Stop PlayM4_CloseStream \
  PlayM4_CloseStreamEx PlayM4_GetLastError
check "$stage/videoIpc/DaHua/dhnetsdk.so" dhnetsdk_ordinal_table
for p in HikvisionSource DahuaSource; do
  check "$stage/private/Codec/StreamCodec/StreamAdapter/$p/$p.so" \
    pxCanUnloadPlugin pxGetClassEntryTable pxGetModuleInterface pxInternalCreateObject
done
exit $fail
