// The probe's recordings: MediaPipeline's packager, opened on "test.mpeg" into the sink's
// buffer, and MediaFileKit's stream-file encoder. Both are optional: without MediaFileKit the
// probe still plays, and a packager that is missing is reported and left out.
#pragma once

#include <string>
#include <vector>

#include "Codec/Ix_CodecStreamPackager.h"
#include "DadiveR3/XComPtr.h"

class ProbeRecording
{
public:
    enum { kBufferSize = 0x100000 };

    ProbeRecording() : buffer_(kBufferSize) {}
    ~ProbeRecording() { close(); }

    // Creates the encoder and the packager and opens the packager; what is missing is said on
    // stderr.
    void open();

    // Releases the encoder, then the packager.
    void close();

private:
    std::vector<char> buffer_;
    int header_len_ = 0;  // what open_stream2 put at the head of buffer_
    XComPtr<Ix_Object> encoder_;
    XComPtr<Ix_CodecStreamPackager> packager_;
};
