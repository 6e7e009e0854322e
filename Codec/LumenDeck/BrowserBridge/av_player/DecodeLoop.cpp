#include "DecodeLoop.h"

#include <ace/Log_Msg.h>

#include "Utils/LogThrottle.h"
#include "Utils/Platform.h"
#include "Utils/TimeEventEx.h"

namespace {
// Pictures by index (0 is the first): 0 to 4, then every 100th, none from index 999 on.
constexpr LogThrottle kPictureLog = LogThrottle(4, 100).sparser_from(999, 0);
}  // namespace

void LogPicture(const std::string& who, int number, const PictureInfo& info)
{
    if (kPictureLog(number - 1))
        ACE_DEBUG((LM_DEBUG, "%D %s picture %d (%dx%d)\n", who.c_str(), number, info.width, info.height));
}

DecodeLoop::DecodeLoop(DecodeSteps& steps, int ring_slots)
    : steps_(steps),
      ring_(ring_slots),
      decoder_(ring_, [this](int number, const PictureInfo& info) { arrived(number, info); })
{
}

void DecodeLoop::queue(int kind, const char* data, int len, const FrameInfo& info)
{
    packets_.push(QueuedPacket::Copy(kind, data, len, info));
}

bool DecodeLoop::queue_or_drop(int kind, const char* data, int len, const FrameInfo& info)
{
    const bool key = info.frame_type == kFrameKey;
    bool started = false;
    packets_.push_if(QueuedPacket::Copy(kind, data, len, info),
                     [&](size_t waiting) { return overload_.admit(waiting, key, &started); });
    return started;
}

void DecodeLoop::stop()
{
    stop_requested_ = 1;
    packets_.wake();
}

int DecodeLoop::open_codec(int codec)
{
    codec_chosen_ = true;
    return decoder_.open_stream(codec);
}

int DecodeLoop::repeat_newest()
{
    const int number = ring_.repeat_newest();
    if (number > 0)
        restart_picture_clock();
    return number;
}

void DecodeLoop::restart_picture_clock()
{
    last_picture_ms_ = MonotonicMs();
}

void DecodeLoop::arrived(int number, const PictureInfo& info)
{
    restart_picture_clock();
    steps_.picture(number, info);
}

bool DecodeLoop::picture_overdue(const DecodeRules& rules) const
{
    // The picture's time first: one that arrives meanwhile (on the source's thread) is later
    // than `now`, and is not overdue.
    const uint64_t last = last_picture_ms_.load();
    const uint64_t now = MonotonicMs();
    return now > last && now - last > static_cast<uint64_t>(rules.no_picture_ms);
}

void DecodeLoop::run(const DecodeRules& rules)
{
    restart_picture_clock();
    if (rules.first_wait_ms > 0)
        os::Sleep(static_cast<unsigned>(rules.first_wait_ms));
    while (!stopping() && !picture_overdue(rules))
    {
        steps_.before_packet();
        if (stopping())
            break;
        QueuedPacket packet;
        if (!packets_.pop(&packet))
        {
            packets_.wait(rules.poll_ms);
            continue;
        }
        steps_.packet(packet);
        // A burst is decoded whole before the next pause, so it does not age.
        while (rules.drain && !stopping() && packets_.pop(&packet))
            steps_.packet(packet);
    }
}
