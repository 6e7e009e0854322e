// The video track of an RTSP session description (SDP): what the server will send, how it is
// packed, where to set it up, and the parameter sets it announces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SdpVideoTrack
{
    std::string encoding;  // as announced, upper case: "H264", "H265", "MP4V-ES", ...
    int payload_type = -1;
    std::string control;   // the track's control attribute, unresolved
    // Parameter sets announced for H.264 / H.265, in Annex-B form (4-byte start codes).
    std::vector<uint8_t> parameter_sets;
    // MP4V-ES: the configuration (VOL header) of the fmtp "config" parameter.
    std::vector<uint8_t> config;
    // H.265 with sprop-max-don-diff above 0: the packets carry decoding order numbers.
    bool donl = false;
};

struct SessionDescription
{
    std::string session_control;  // session-level control attribute, if any
    std::vector<SdpVideoTrack> video;  // every video track, one per payload format offered
};

// Reads the media and attribute lines that matter; tolerant of LF-only lines and unknown
// attributes. False when the text holds no media section at all.
bool ParseSessionDescription(const std::string& sdp, SessionDescription* out);

// Standard base64, padding optional; characters outside the alphabet end the input.
std::vector<uint8_t> DecodeBase64(const std::string& text);
