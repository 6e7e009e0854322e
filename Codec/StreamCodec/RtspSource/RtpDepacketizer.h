// Puts the RTP packets of one video track back together into whole pictures (access units) in
// Annex-B form, each NAL unit behind a 4-byte start code. A picture is handed on with the
// packet that carries the marker bit (the last packet of its picture), so it goes on as soon
// as it is whole; a new timestamp also ends a picture whose marker was lost. A picture that
// lost packets is dropped, never handed on cut.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class RtpDepacketizer
{
public:
    enum Codec
    {
        kH264,   // RFC 6184: single NAL units, STAP-A, FU-A
        kH265,   // RFC 7798: single NAL units, aggregation packets, fragmentation units
        kMpeg4,  // RFC 6416 (MP4V-ES): the elementary stream cut into packets, one picture a VOP
    };

    // One picture: bytes valid for the duration of the call; `key` when a decoder can start
    // there (an IDR picture, an IRAP picture, an I-VOP).
    using Emit = std::function<void(const uint8_t* data, size_t size, bool key)>;

    // A picture larger than this is dropped (a 4K key frame is a few MiB).
    static const size_t kMaxPictureBytes = 16 * 1024 * 1024;

    RtpDepacketizer(Codec codec, int payload_type);

    // MPEG-4 only: the configuration (VOL header) from the session description, put in front
    // of key pictures that do not carry their own.
    void set_config(const std::vector<uint8_t>& config) { config_ = config; }

    // H.265 only: the packets carry decoding order numbers (DONL, DOND), which are skipped;
    // pictures are handed on in the order they arrive, as they are sent.
    void set_donl(bool donl) { donl_ = donl; }

    // Takes one RTP packet as received (header included).
    void push(const uint8_t* packet, size_t size, const Emit& emit);

    uint64_t pictures() const { return pictures_; }
    uint64_t dropped_pictures() const { return dropped_; }
    uint64_t bad_packets() const { return bad_packets_; }

private:
    void finish(const Emit& emit);
    void start_nal(const uint8_t* header, size_t header_size);
    void append(const uint8_t* data, size_t size);
    bool take_h264(const uint8_t* p, size_t n);
    bool take_h265(const uint8_t* p, size_t n);
    void take_mpeg4(const uint8_t* p, size_t n);
    // MPEG-4: the gathered bytes as one picture per VOP.
    void emit_vops(const Emit& emit);
    void emit_vop(const uint8_t* p, size_t n, const Emit& emit);
    // An aggregation packet from byte `i` on: units of a 16-bit size and a NAL unit of at least
    // `min_unit` bytes, with `first_skip` bytes before the first and `next_skip` before others.
    bool take_aggregated(const uint8_t* p, size_t n, size_t i, size_t min_unit, size_t first_skip, size_t next_skip);
    bool take_fragment(uint8_t fu, const uint8_t* header, size_t header_size, const uint8_t* data, size_t size);
    int nal_type_of(const uint8_t* nal) const;
    void note_nal_type(int type);

    Codec codec_;
    int payload_type_;
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> config_;
    std::vector<uint8_t> keyed_;  // config + picture, for MPEG-4 key pictures without one
    uint32_t timestamp_ = 0;
    uint16_t next_sequence_ = 0;
    bool have_sequence_ = false;
    bool open_ = false;       // a picture is being gathered
    bool damaged_ = false;    // it lost a packet or ran over the bound
    bool key_ = false;
    bool fragment_open_ = false;
    bool donl_ = false;
    uint64_t pictures_ = 0;
    uint64_t dropped_ = 0;
    uint64_t bad_packets_ = 0;
};
