// Parts of command replies that several commands share: the frame URL of a session and a
// snapshot as a data URL.
#pragma once

#include <string>
#include <vector>

// "http://127.0.0.1:<[LISTEN] video_port>/lumendeck/real_frames?sessid=<sessid>"; the URL
// always names the loopback address, whatever interface the page used.
std::string FrameUrl(const std::string& sessid);

// "data:image/jpg;base64," followed by the JPEG in Base64 (the prefix alone for no bytes).
std::string JpegDataUrl(const std::vector<unsigned char>& jpeg);
