// MediaFileKit's class table. The file kit's readers and writers come later; until then each
// class is registered under its class id but answers no interface, so creating one yields
// null and callers take their "not available" path.
#include "DadiveR3/ClassIds.h"
#include "DadiveR3/XModuleMacros.h"

namespace {

#define MEDIAFILEKIT_PENDING_CLASS(Name)  \
    class Name : public Ix_Object         \
    {                                     \
        X_CLASS_BEGIN(Name)               \
        X_CLASS_END()                     \
    };

MEDIAFILEKIT_PENDING_CLASS(Cx_CodecFilePlayer)
MEDIAFILEKIT_PENDING_CLASS(Cx_CodecFileEncoder)
MEDIAFILEKIT_PENDING_CLASS(Cx_CodecFileEncoderZQ)
MEDIAFILEKIT_PENDING_CLASS(Cx_CodecFileDecoder)
MEDIAFILEKIT_PENDING_CLASS(Cx_CodecFileAnalyzer)
MEDIAFILEKIT_PENDING_CLASS(Cx_CodecFileAnalyzerZQ)

}  // namespace

XBEGIN_DEFINE_MODULE()
    XDEFINE_CLASSMAP_ENTRY("{DA0CEBA6-F61A-4c7c-A58C-7112A03D8A1F}", Cx_CodecFilePlayer)
    XDEFINE_CLASSMAP_ENTRY("{486207AE-45F4-4779-8FE5-14F9167156DF}", Cx_CodecFileEncoder)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFileEncoderZQ, Cx_CodecFileEncoderZQ)
    XDEFINE_CLASSMAP_ENTRY("{977F6034-8040-4a66-8EF9-979CEC398506}", Cx_CodecFileDecoder)
    XDEFINE_CLASSMAP_ENTRY(clsid::kCodecFileAnalyzer, Cx_CodecFileAnalyzer)
    XDEFINE_CLASSMAP_ENTRY("{5B492F8B-8DB5-43ef-87F7-B7416A8A2F3F}", Cx_CodecFileAnalyzerZQ)
XEND_DEFINE_MODULE()
