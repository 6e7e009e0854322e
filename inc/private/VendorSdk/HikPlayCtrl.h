// Hikvision's player SDK (PlayCtrl) as HikvisionSource's decoding classes call it, declared by
// us from what those classes use. The library lies outside the system
// (<root>/videoIpc/HikVision/PlayCtrl.so); our stand-in implements exactly these calls.
#pragma once

#include <cstdint>

#if defined(HIKPLAYCTRL_BUILD)
#define HIKPLAYCTRL_API extern "C" __attribute__((visibility("default")))
#else
#define HIKPLAYCTRL_API extern "C"
#endif

typedef int PlayM4Bool;  // 1 success, 0 failure

enum : uint32_t
{
    kPlayM4StreamRealTime = 0,  // stream open mode: live data, nothing held back
    kPlayM4StreamFile = 1,
    kPlayM4PictureYV12 = 3,     // picture type of the decode callback
    kPlayM4BufferSource = 1,    // buffer type of PlayM4_ResetBuffer
};

struct PlayM4FrameInfo
{
    int width;
    int height;
    int stamp;  // milliseconds
    int type;   // kPlayM4PictureYV12 for decoded pictures
    int frame_rate;
    uint32_t frame_number;
};

// One decoded picture: for YV12 the Y plane, then V, then U, without row padding.
typedef void (*PlayM4DecodeCallback)(int port, const char* buffer, int size, PlayM4FrameInfo* info, void* user,
                                     int reserved);

HIKPLAYCTRL_API PlayM4Bool PlayM4_GetPort(int* port);
HIKPLAYCTRL_API PlayM4Bool PlayM4_FreePort(int port);
HIKPLAYCTRL_API PlayM4Bool PlayM4_SetStreamOpenMode(int port, uint32_t mode);
// header: the 40-byte media header ("IMKH"); buffer_size: the stream buffer in bytes.
HIKPLAYCTRL_API PlayM4Bool PlayM4_OpenStream(int port, const uint8_t* header, uint32_t header_len,
                                             uint32_t buffer_size);
HIKPLAYCTRL_API PlayM4Bool PlayM4_SetDecCallBackMend(int port, PlayM4DecodeCallback callback, void* user);
HIKPLAYCTRL_API PlayM4Bool PlayM4_Play(int port, void* window);
HIKPLAYCTRL_API PlayM4Bool PlayM4_InputData(int port, const uint8_t* data, uint32_t len);
HIKPLAYCTRL_API PlayM4Bool PlayM4_ResetBuffer(int port, uint32_t type);
HIKPLAYCTRL_API PlayM4Bool PlayM4_Fast(int port);
HIKPLAYCTRL_API PlayM4Bool PlayM4_Slow(int port);
HIKPLAYCTRL_API PlayM4Bool PlayM4_Stop(int port);
HIKPLAYCTRL_API PlayM4Bool PlayM4_CloseStream(int port);
HIKPLAYCTRL_API PlayM4Bool PlayM4_CloseStreamEx(int port);
HIKPLAYCTRL_API uint32_t PlayM4_GetLastError(int port);
