// Dahua's device network SDK (dhnetsdk) as DahuaSource calls it, declared by us from what the
// source uses. The source binds the SDK by ordinal. ELF has no ordinals, so the library
// (<root>/videoIpc/DaHua/dhnetsdk.so, our stand-in) exports one table of entry points,
// `dhnetsdk_ordinal_table`, indexed by these ordinals; the source links against the table and
// calls through it (docs/porting.md).
#pragma once

#include <cstdint>

#if defined(DHNETSDK_BUILD)
#define DHNETSDK_API extern "C" __attribute__((visibility("default")))
#else
#define DHNETSDK_API extern "C"
#endif

namespace dhsdk {

enum Ordinal : int
{
    kSetConnectTime = 3,
    kLogin = 5,  // the playback login
    kLogout = 6,
    kStartRealPlay = 11,
    kStopRealPlay = 12,
    kStopPlayBack = 26,
    kPtzControlEx = 41,
    kMakeKeyFrame = 63,
    kFindFile = 69,
    kFindNextFile = 70,
    kFindClose = 71,
    kGetLastError = 90,
    kPlayBackByTime = 92,
    kPtzControlPreset = 103,
    kSetAutoReconnect = 127,
    kInitEx = 535,
    kLoginEx2 = 557,
    kSetRealDataCallBack = 892,
    kOrdinalCount = 1024,  // size of the table
};

// The SDK's six-field time record.
struct Time
{
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

struct InitParam
{
    int thread_count;
};

enum : int
{
    kDeviceInfoSize = 100,  // the device-information buffer of the logins
};

// One found recording (ordinal 70).
struct RecordFile
{
    uint32_t channel;
    char file_name[128];
    uint32_t frame_count;
    uint32_t size;
    Time start;
    Time end;
};

enum : uint32_t
{
    kDataStream = 0,  // data type of the live and playback data callbacks: stream bytes
};

typedef int64_t LoginId;  // 0: no session
typedef int64_t Handle;   // 0: none

typedef void (*DisconnectCallback)(LoginId login, char* address, int port, intptr_t user);
typedef void (*ReconnectCallback)(LoginId login, char* address, int port, intptr_t user);
typedef void (*LiveDataCallback)(Handle live, uint32_t data_type, uint8_t* buffer, uint32_t size, int64_t param,
                                 intptr_t user);
typedef void (*PlaybackPosCallback)(Handle playback, uint32_t total, uint32_t done, intptr_t user);
// Answers 1 when the bytes were taken.
typedef int (*PlaybackDataCallback)(Handle playback, uint32_t data_type, uint8_t* buffer, uint32_t size,
                                    intptr_t user);

// The entry points, by ordinal.
typedef int (*InitExFn)(DisconnectCallback, intptr_t user, const InitParam*);
typedef void (*SetConnectTimeFn)(int wait_ms, int tries);
typedef void (*SetAutoReconnectFn)(ReconnectCallback, intptr_t user);
typedef LoginId (*LoginEx2Fn)(const char* address, int port, const char* user, const char* password,
                              int login_mode, void* capability, uint8_t* device_info, int* error);
typedef LoginId (*LoginFn)(const char* address, uint16_t port, const char* user, const char* password,
                           uint8_t* device_info, int* error);
typedef uint32_t (*GetLastErrorFn)();
typedef Handle (*StartRealPlayFn)(LoginId, int channel, void* window);
typedef int (*SetRealDataCallBackFn)(Handle live, LiveDataCallback, intptr_t user, uint32_t flag);
typedef int (*MakeKeyFrameFn)(LoginId, int channel, int stream);
typedef int (*StopRealPlayFn)(Handle live);
typedef int (*LogoutFn)(LoginId);
typedef Handle (*PlayBackByTimeFn)(LoginId, int channel, const Time* begin, const Time* end, void* window,
                                   PlaybackPosCallback, intptr_t pos_user, PlaybackDataCallback,
                                   intptr_t data_user);
typedef int (*StopPlayBackFn)(Handle playback);
typedef Handle (*FindFileFn)(LoginId, int channel, int file_type, const char* card_id, const Time* begin,
                             const Time* end, int time_only, int wait_ms);
typedef int (*FindNextFileFn)(Handle find, RecordFile* out);
typedef int (*FindCloseFn)(Handle find);
typedef int (*PtzControlExFn)(LoginId, int channel, uint32_t code, int param1, int param2, int param3, int stop,
                              void* extra);
typedef int (*PtzControlPresetFn)(LoginId, int channel, uint32_t code, int param1, int param2, int param3,
                                  int stop);

}  // namespace dhsdk

// Entry `n` is the function of ordinal n (see the types above), or null.
DHNETSDK_API void* const dhnetsdk_ordinal_table[dhsdk::kOrdinalCount];
