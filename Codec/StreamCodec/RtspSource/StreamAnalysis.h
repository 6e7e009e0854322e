// Whether an opened RTSP input still needs FFmpeg's stream analysis before reading.
#pragma once

struct AVFormatContext;

// False when the session description already names a video codec the source hands on and
// carries its parameter sets (extradata): the analysis would only hold the first packets back
// for about 200 ms. True otherwise (no video stream, an unknown codec, no parameter sets).
bool NeedsStreamAnalysis(const AVFormatContext* input);
