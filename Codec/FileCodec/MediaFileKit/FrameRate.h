// The frame rate the file kit reports for a video stream.
#pragma once

struct AVStream;

// The stream's real frame rate in whole frames a second; outside 4..49 its average rate; 25
// when that is still above 49 or at most 4.
int EffectiveFileFrameRate(const AVStream* stream);
