// Players take their decoder's pictures by reference where the decoder lends them.
#pragma once

#include "Codec/Ix_CodecStreamDecoder.h"
#include "Codec/Ix_PictureLender.h"
#include "DadiveR3/XComPtr.h"

// Asks `decoder` to lend its pictures to `sink`; false when it does not lend (the pictures
// then come through the sink's decframe_callback).
inline bool LendPicturesTo(Ix_CodecStreamDecoder* decoder, ILentPictureSink* sink)
{
    Ix_Object* lender = nullptr;
    if (!decoder || !decoder->query_object(Ix_PictureLender::iid(), &lender, xModuleHandle()) || !lender)
        return false;
    static_cast<Ix_PictureLender*>(lender)->set_lent_picture_callback(sink);
    XReleaseChecked(lender);
    return true;
}
