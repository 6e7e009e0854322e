// HikvisionSource's class table. The device source needs the vendor's SDK stand-in, which
// comes later; until then the classes are registered but answer no interface.
#include "DadiveR3/XModuleMacros.h"

namespace {

#define HIKVISION_PENDING_CLASS(Name) \
    class Name : public Ix_Object     \
    {                                 \
        X_CLASS_BEGIN(Name)           \
        X_CLASS_END()                 \
    };

HIKVISION_PENDING_CLASS(Cx_StreamDecodeApapter_Dev_Hikvision)
HIKVISION_PENDING_CLASS(Cx_StreamProtocolAdapter_Dev_Hikvision)
HIKVISION_PENDING_CLASS(Cx_CodecStreamDecoder)

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY("{506958F6-918A-4a93-A00A-27BC3A633CDF}", Cx_StreamDecodeApapter_Dev_Hikvision)
    XDEFINE_CLASSMAP_ENTRY("{849AC42D-BDBF-4f2a-9D67-494E166D13EA}", Cx_StreamProtocolAdapter_Dev_Hikvision)
    XDEFINE_CLASSMAP_ENTRY("{9901202B-2ADF-42fb-864C-91949F686110}", Cx_CodecStreamDecoder)
XEND_DEFINE_MODULE()
