// Decoded planar 4:2:0 pictures as one tightly packed I420 buffer: Y, then U at Y + w*h, then
// V at U + w*h/4, rows without padding. What the first screen keeps.
#pragma once

#include <cstdint>

struct AVFrame;

// YUV420P, or YUVJ420P (the same layout with full-range luma).
bool IsPlanar420(int format);

// Copies the top-left w x h of a planar 4:2:0 frame into `out` (w*h*3/2 bytes): the first w
// bytes of h luma rows, then w/2 bytes of h/2 rows of U and of V, whatever the frame's strides.
void PackI420(const AVFrame& frame, int w, int h, uint8_t* out);
