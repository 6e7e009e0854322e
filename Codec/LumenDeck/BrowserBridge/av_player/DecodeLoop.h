// The decoding loop of a player's thread, written once for the live player, the recorded player
// and the shared decode task: packets from the queue into the decoder, pictures from the
// decoder into the ring, until the player is stopped or no picture has come for a while. What
// differs stays with the player, in its DecodeSteps: what it does with each packet (PTZ,
// seeks, when the codec is chosen), the pause, and its own picture log.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "PictureDecoder.h"
#include "PictureRing.h"
#include "QueuedPacket.h"

// What a player adds to the loop; called on the player's thread.
class DecodeSteps
{
public:
    virtual ~DecodeSteps() {}
    // Before each packet is taken (the recorded player waits here while it is paused).
    virtual void before_packet() {}
    // One packet taken from the queue: the player decodes it through DecodeLoop::decode, or not.
    virtual void packet(QueuedPacket& packet) = 0;
    // A picture the ring has taken, number `number`.
    virtual void picture(int number, const PictureInfo& info)
    {
        (void)number;
        (void)info;
    }
};

// A player's rules for its loop, in this order.
struct DecodeRules
{
    int no_picture_ms;   // the loop ends after more than this without a picture
    int first_wait_ms;   // pause before the first packet
    int poll_ms;         // the longest wait for a packet
    bool drain = false;  // decode all that waits before the picture rule is looked at again
};

class DecodeLoop
{
public:
    // As the live player's queue: beyond this many waiting packets, drop up to the next key frame.
    enum
    {
        kMaxQueued = 50
    };

    DecodeLoop(DecodeSteps& steps, int ring_slots);

    DecodeLoop(const DecodeLoop&) = delete;
    DecodeLoop& operator=(const DecodeLoop&) = delete;

    // The source's side (its thread): a copy of a delivery into the queue, always, or under the
    // live players' overload rule (true when this packet began a drop).
    void queue(int kind, const char* data, int len, const FrameInfo& info);
    bool queue_or_drop(int kind, const char* data, int len, const FrameInfo& info);
    PacketQueue& packets() { return packets_; }
    PictureRing& ring() { return ring_; }

    // Ends the loop (any thread); stopping() stays true.
    void stop();
    bool stopping() const { return stop_requested_.load() != 0; }

    // The decoder (the player's thread): made before the loop, released after it.
    void open_decoder(PipelineFactory* factory) { decoder_.make(factory); }
    void close_decoder() { decoder_.release(); }
    // Whether the decoder has been opened for a codec; open_codec opens it (its result).
    bool codec_chosen() const { return codec_chosen_; }
    int open_codec(int codec);
    void decode(const QueuedPacket& packet, int frame_rate) { decoder_.feed(packet, frame_rate); }

    // The newest picture once more as a new one (counts as a picture); its number, 0 without one.
    int repeat_newest();
    // The picture rule's time starts again now (a resumed pause).
    void restart_picture_clock();

    // The loop: runs until stop() or no picture for longer than the rules allow.
    void run(const DecodeRules& rules);

    // Where the decoder delivers its pictures; tests hand pictures of their own to it.
    ICodecSink* picture_sink() { return decoder_.borrowed_sink(); }

private:
    void arrived(int number, const PictureInfo& info);
    bool picture_overdue(const DecodeRules& rules) const;

    DecodeSteps& steps_;
    PacketQueue packets_;
    DropToKeyFrame overload_{kMaxQueued};
    PictureRing ring_;
    PictureDecoder decoder_;
    std::atomic<int> stop_requested_{0};
    std::atomic<uint64_t> last_picture_ms_{0};
    bool codec_chosen_ = false;  // the player's thread only
};

// The players' picture log: pictures 1 to 5, then every 100th, none from the 1000th on.
void LogPicture(const std::string& who, int number, const PictureInfo& info);
