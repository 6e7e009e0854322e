#include "ProbeRecording.h"

#include <cstdio>

#include "DadiveR3/ClassIds.h"
#include "ProbeObjects.h"

void ProbeRecording::open()
{
    encoder_.attach(CreateProbeObject(clsid::kCodecFileEncoderZQ, XInterfaceIdOf("Ix_CodecFileEncoder")));
    if (!encoder_)
        std::fprintf(stderr, "PipelineProbe: no stream-file encoder %s (MediaFileKit)\n", clsid::kCodecFileEncoderZQ);
    packager_.attach(static_cast<Ix_CodecStreamPackager*>(
        CreateProbeObject(clsid::kCodecStreamPackager, Ix_CodecStreamPackager::iid())));
    if (!packager_)
    {
        std::fprintf(stderr, "PipelineProbe: no stream packager %s: nothing is packaged\n", clsid::kCodecStreamPackager);
        return;
    }
    const int rc = packager_->open_stream2("test.mpeg", 1920, 1080, 25, nullptr, 0, buffer_.data(), kBufferSize,
                                           &header_len_);
    if (rc < 0)
        std::fprintf(stderr, "PipelineProbe: the packager did not open test.mpeg (%d)\n", rc);
}

void ProbeRecording::close()
{
    encoder_.release();
    packager_.release();
}
