// Where the muxed bytes of one packager call go: appended to the caller's buffer (every flush
// of the call, so bytes a muxer writes late, such as an MP4 trailer, are kept) and handed in
// full to the sink. Output that does not fit the caller's buffer fails the call as a whole
// instead of leaving a cut container in it.
#pragma once

#include <cstdint>

#include "Utils/CodecSink.h"

class PackagerOutput
{
public:
    void set_sink(ICodecSink* sink) { sink_ = sink; }

    // Starts a call; a null buffer or a capacity of 0 or less means sink output only.
    void begin(char* out, int capacity);
    // Bytes the muxer flushed.
    void write(const uint8_t* data, int n);
    // Ends the call: the count of bytes placed in the buffer, or -1 when the call's output did
    // not fit (nothing of it counts as placed then).
    int end();

    int64_t call_bytes() const { return call_bytes_; }
    int capacity() const { return capacity_; }

private:
    ICodecSink* sink_ = nullptr;
    char* out_ = nullptr;
    int capacity_ = 0;
    int count_ = 0;
    int64_t call_bytes_ = 0;
    bool overflow_ = false;
};
