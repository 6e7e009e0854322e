#include "SessionFrames.h"

#include <utility>

#include "AVPlayerProxy.h"
#include "FrameGeometry.h"
#include "RecordSessions.h"
#include "Utils/Platform.h"

namespace {

// One frame connection's hold on its session: the player's reference and the entry's state,
// taken once. The state says when the session stops playing (the map clears it), so a
// stopped or forgotten session ends the connection at its next picture.
class SessionReader : public FrameReader
{
public:
    SessionReader(AVPlayerProxy::Found found, AVPlayerProxy::Clock clock)
        : state_(std::move(found.state)), player_(std::move(found.player)), clock_(std::move(clock))
    {
        pictures_ = dynamic_cast<PicturePlayer*>(player_.get());
        record_ = dynamic_cast<IRecordPlayer*>(player_.get());
    }

    void start(int width, int height) override
    {
        state_->resize(width, height, false);
        own_width_ = frame_geometry::BoundWidth(width);
        own_height_ = frame_geometry::BoundHeight(height);
        started_ = true;
    }

    int next(int* seq, int* width, int* height, char* destination, int capacity, int frame_type,
             LentPicture* shared) override
    {
        if (!pictures_ || !state_->active())
            return kFrameNoSession;
        state_->touch(clock_());
        const SessionState::Size size = state_->size();
        int w = size.width;
        int h = size.height;
        if (started_)
        {
            // The connection's own size, unless the session was resized since it last looked.
            if (resize_count_ < 0 || resize_count_ == size.resize_count)
            {
                w = own_width_;
                h = own_height_;
            }
            resize_count_ = size.resize_count;
            own_width_ = w;
            own_height_ = h;
        }
        if (width)
            *width = w;
        if (height)
            *height = h;
        if (capacity < 0 || frame_geometry::PictureBytes(w, h, frame_type) > capacity)
            return kFrameBufferTooSmall;
        if (!seq || !destination)
            return kFrameNoSession;  // nothing to copy into: answered like a session that is gone
        return pictures_->get_reader_frame(w, h, destination, seq, frame_type, shared);
    }

    void wait(int seq, int timeout_ms) override
    {
        if (pictures_ && state_->active())
            pictures_->wait_frame(seq, timeout_ms);
        else
            os::Sleep(static_cast<unsigned>(timeout_ms));
    }

    void record_values(int* length, int* pos) override
    {
        *length = 0;
        *pos = 0;
        if (record_ && state_->active())
        {
            record_->record_get_length(std::string(), length);
            record_->record_get_pos(std::string(), pos);
        }
    }

private:
    std::shared_ptr<SessionState> state_;
    PlayerRef player_;
    PicturePlayer* pictures_ = nullptr;  // the player, when its kind has pictures
    IRecordPlayer* record_ = nullptr;    // the player, when the session is a recorded one
    AVPlayerProxy::Clock clock_;
    bool started_ = false;
    int own_width_ = 0;
    int own_height_ = 0;
    int resize_count_ = -1;  // the session's real_resize count when the reader last looked
};

}  // namespace

std::unique_ptr<FrameReader> SessionFrames::open_reader(const std::string& sessid)
{
    AVPlayerProxy::Found found;
    if (!map_.find(sessid, &found))
        return nullptr;
    return std::unique_ptr<FrameReader>(new SessionReader(std::move(found), map_.clock()));
}

int SessionFrames::real_resize(std::string sessid, int width, int height)
{
    AVPlayerProxy::Found found;
    if (!map_.find(sessid, &found))
        return -1;
    found.state->resize(width, height, true);
    return 0;
}
