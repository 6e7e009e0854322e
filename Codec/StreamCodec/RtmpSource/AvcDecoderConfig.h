// The parameter-set packet an RTMP stream opens with: the SPS and PPS of the stream's AVC
// decoder configuration record (its extradata), each behind a 00 00 00 01 start code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Extradata longer than this may be a configuration record; shorter carries no packet.
enum { kMinAvcConfigBytes = 19 };

// Appends the start-coded SPS and PPS units of an AVC decoder configuration record to
// `packet`; false (packet untouched) when the record is malformed: a length that runs past the
// end, no SPS or no PPS, or not a version-1 record.
bool AvcParameterSetPacket(const uint8_t* extradata, size_t size, std::vector<uint8_t>* packet);
