/*
 * Picks where the frame port gets its pictures: a plug-in object wrapped in an adapter, or the
 * player registry. The adapter passes each call straight on, giving the session id as a C string
 * and handing back the plug-in's result unchanged.
 */
#include "FrameSourceChoice.h"

#include <ace/Log_Msg.h>

#include "AVPlayerProxy.h"
#include "DadiveR3/XComPtr.h"
#include "Ix_FrameSource.h"
#include "Utils/Configure.h"

namespace {

// IFrameSource over a plug-in object; holds its reference for the life of the process.
class PluginFrameSource : public IFrameSource
{
public:
    // Ix_FrameSource has no wait call, so wait_frame stays the base version, which sleeps the
    // whole timeout even if a picture arrives meanwhile.
    explicit PluginFrameSource(XComPtr<Ix_FrameSource> source) : source_(source) {}
    int get_session_kind(std::string sessid) override { return source_->get_session_kind(sessid.c_str()); }
    int real_resize(std::string sessid, int width, int height) override
    {
        return source_->real_resize(sessid.c_str(), width, height);
    }
    int real_frame(std::string sessid, int* seq, int* width, int* height, char* destination, int capacity,
                   int frame_type) override
    {
        return source_->real_frame(sessid.c_str(), seq, width, height, destination, capacity, frame_type);
    }
    int record_get_length(std::string sessid, int* length) override
    {
        return source_->record_get_length(sessid.c_str(), length);
    }
    int record_get_pos(std::string sessid, int* pos) override { return source_->record_get_pos(sessid.c_str(), pos); }

private:
    XComPtr<Ix_FrameSource> source_;
};

}  // namespace

IFrameSource* ChooseFrameSource()
{
    std::string clsid = Configure::instance()->get_string("TEST", "frame_source");
    if (!clsid.empty())
    {
        XComPtr<Ix_FrameSource> source;
        source.create(ClassId(clsid.c_str()));
        if (source)
        {
            ACE_DEBUG((LM_INFO, "%D frame port reads from %s\n", clsid.c_str()));
            return new PluginFrameSource(source);
        }
        // A class that cannot be created is logged and control falls through to the registry, so a
        // wrong setting still leaves a frame source.
        ACE_ERROR((LM_ERROR, "%D frame source %s could not be created\n", clsid.c_str()));
    }
    return AVPlayerProxy::instance();
}
