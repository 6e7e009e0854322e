#include "FrameSourceChoice.h"

#include <ace/Log_Msg.h>

#include "DadiveR3/XComPtr.h"
#include "Ix_FrameSource.h"
#include "PlayerSessions.h"
#include "Utils/Configure.h"
#include "Utils/Platform.h"

namespace {

// A frame connection on a plug-in's session: the plug-in has no readers of its own, so every
// picture is asked for by id at the session's size.
class PluginFrameReader : public FrameReader
{
public:
    PluginFrameReader(Ix_FrameSource* source, const std::string& sessid, int kind)
        : source_(source), sessid_(sessid), kind_(kind)
    {
    }
    void start(int width, int height) override { source_->real_resize(sessid_.c_str(), width, height); }
    int next(int* seq, int* width, int* height, char* destination, int capacity, int frame_type, LentPicture*) override
    {
        return source_->real_frame(sessid_.c_str(), seq, width, height, destination, capacity, frame_type);
    }
    void wait(int, int timeout_ms) override { os::Sleep(static_cast<unsigned>(timeout_ms)); }
    void record_values(int* length, int* pos) override
    {
        *length = 0;
        *pos = 0;
        if (kind_ == PLAYER_KIND_RECORD)
        {
            source_->record_get_length(sessid_.c_str(), length);
            source_->record_get_pos(sessid_.c_str(), pos);
        }
    }

private:
    Ix_FrameSource* source_;
    const std::string sessid_;
    const int kind_;
};

// IFrameSource over a plug-in object; holds its reference for the life of the process.
class PluginFrameSource : public IFrameSource
{
public:
    explicit PluginFrameSource(XComPtr<Ix_FrameSource> source) : source_(source) {}
    std::unique_ptr<FrameReader> open_reader(const std::string& sessid) override
    {
        const int kind = source_->get_session_kind(sessid.c_str());
        if (kind < 0)
            return nullptr;
        return std::unique_ptr<FrameReader>(new PluginFrameReader(source_.get(), sessid, kind));
    }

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
        ACE_ERROR((LM_ERROR, "%D frame source %s could not be created\n", clsid.c_str()));
    }
    return &PlayerSessions::instance()->frames;
}
