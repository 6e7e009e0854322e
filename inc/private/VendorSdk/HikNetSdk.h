// The Hikvision device network SDK as HikvisionSource calls it: the calls, records and codes
// the source relies on, declared by us. The SDK library itself lies outside the system
// (<root>/videoIpc/HikVision/HCNetSDK.so); our stand-in of it implements exactly these.
#pragma once

#include <cstdint>

#if defined(HIKNETSDK_BUILD)
#define HIKNETSDK_API extern "C" __attribute__((visibility("default")))
#else
#define HIKNETSDK_API extern "C"
#endif

typedef int HikBool;  // 1 success, 0 failure

struct HikTime
{
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
};

struct HikLoginInfo
{
    char device_address[129];
    uint16_t port;
    char user_name[64];
    char password[64];
    int async_login;  // 0: the call returns once the login is done
};

struct HikDeviceInfo
{
    int start_channel;  // first channel number (33 on recorders whose channels are IP channels)
    int channel_count;
    char serial_number[48];
};

enum : uint32_t
{
    kHikLinkSubStream = 0x80000000u,  // link-mode bit: the sub stream instead of the main one
};

struct HikPreviewInfo
{
    int channel;
    uint32_t link_mode;  // kHikLinkSubStream or 0 (main stream over TCP)
    void* window;        // no window: data only
    const char* multicast_address;
    int protocol_type;
};

// Data types of the real-data callback.
enum : uint32_t
{
    kHikDataSystemHeader = 1,  // the 40-byte media header; video format at offset 10
    kHikDataStream = 2,        // MPEG-PS bytes, cut anywhere
};

typedef void (*HikRealDataCallback)(int real_handle, uint32_t data_type, uint8_t* buffer, uint32_t size,
                                    void* user);

struct HikPlaybackCond
{
    int channel;
    HikTime start;
    HikTime stop;
    void* window;
};

// Packet types of the playback elementary-stream callback.
enum : uint32_t
{
    kHikPacketFileHeader = 0,  // buffer: the 40-byte media header
    kHikPacketIFrame = 1,
    kHikPacketBFrame = 2,
    kHikPacketPFrame = 3,
    kHikPacketLastVideo = 9,  // 1 to 9 are video frames
    kHikPacketAudio = 10,
    kHikPacketPrivate = 11,
};

struct HikPacketInfo
{
    uint32_t packet_type;
    uint32_t year;
    uint32_t month;
    uint32_t day;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;
    uint32_t millisecond;
    uint32_t width;
    uint32_t height;
    uint32_t frame_rate;
    uint8_t* buffer;
    uint32_t size;
};

typedef void (*HikPlaybackESCallback)(int playback_handle, HikPacketInfo* packet, void* user);

// Playback control codes.
enum : uint32_t
{
    kHikPlayStart = 1,
    kHikPlayPause = 3,
    kHikPlayRestart = 4,
    kHikPlayFast = 5,
    kHikPlaySlow = 6,
    kHikPlaySetPos = 12,      // in: percent
    kHikPlayGetPos = 13,      // out: percent
    kHikPlayGetTime = 14,     // out: seconds played
};

struct HikFileCond
{
    int channel;
    uint32_t file_type;  // 255: every type
    uint32_t is_locked;
    int use_card_number;
    char card_number[32];
    HikTime start;
    HikTime stop;
    int quick_search;
};

struct HikFindData
{
    char file_name[100];
    HikTime start;
    HikTime stop;
    uint32_t file_size;
    uint8_t file_type;
};

// Answers of NET_DVR_FindNextFile_V30.
enum : int
{
    kHikFindFile = 1000,
    kHikFindNoFile = 1001,
    kHikFindSearching = 1002,
    kHikFindNoMore = 1003,
    kHikFindException = 1004,
};

HIKNETSDK_API HikBool NET_DVR_Init();
HIKNETSDK_API HikBool NET_DVR_SetConnectTime(uint32_t wait_ms, uint32_t tries);
HIKNETSDK_API HikBool NET_DVR_SetReconnect(uint32_t interval_ms, int enable);
HIKNETSDK_API uint32_t NET_DVR_GetLastError();

// A login id of 0 or more, or -1.
HIKNETSDK_API int NET_DVR_Login_V40(const HikLoginInfo* login, HikDeviceInfo* device);
HIKNETSDK_API HikBool NET_DVR_Logout(int user_id);
HIKNETSDK_API HikBool NET_DVR_Logout_V30(int user_id);

// A live handle of 0 or more, or -1.
HIKNETSDK_API int NET_DVR_RealPlay_V30(int user_id, const HikPreviewInfo* preview, HikRealDataCallback callback,
                                       void* user, int blocked);
HIKNETSDK_API HikBool NET_DVR_StopRealPlay(int real_handle);
HIKNETSDK_API HikBool NET_DVR_MakeKeyFrame(int user_id, int channel);
HIKNETSDK_API HikBool NET_DVR_MakeKeyFrameSub(int user_id, int channel);
HIKNETSDK_API HikBool NET_DVR_PTZControl_Other(int user_id, int channel, uint32_t command, uint32_t stop);

// A playback handle of 0 or more, or -1.
HIKNETSDK_API int NET_DVR_PlayBackByTime_V40(int user_id, const HikPlaybackCond* cond);
HIKNETSDK_API HikBool NET_DVR_SetPlayBackESCallBack(int playback_handle, HikPlaybackESCallback callback, void* user);
HIKNETSDK_API HikBool NET_DVR_PlayBackControl_V40(int playback_handle, uint32_t code, const void* in, uint32_t in_len,
                                                 void* out, uint32_t* out_len);
HIKNETSDK_API HikBool NET_DVR_PlayBackControl(int playback_handle, uint32_t code, uint32_t in_value,
                                             uint32_t* out_value);
HIKNETSDK_API HikBool NET_DVR_StopPlayBack(int playback_handle);

// A search handle of 0 or more, or -1.
HIKNETSDK_API int NET_DVR_FindFile_V40(int user_id, const HikFileCond* cond);
HIKNETSDK_API int NET_DVR_FindNextFile_V30(int find_handle, HikFindData* found);
HIKNETSDK_API HikBool NET_DVR_FindClose_V30(int find_handle);
