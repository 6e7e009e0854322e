// The download player: plays a recorded range through MediaPipeline's stream player and
// writes its compressed packets, packaged by MediaPipeline's packager into the container the
// file name's extension names, to a file. Nothing is decoded. It stops when the packets pass
// the range's end, when it is told to, or when no video has come for 8 seconds (keep-alive
// packets do not count), and reports its progress and status to download_status. The file
// is opened by download_start, so a path that may not be written fails the start and
// creates nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <ace/Task.h>

#include "Codec/Ix_CodecStreamPackager.h"
#include "Codec/Ix_CodecStreamPlayer.h"
#include "DadiveR3/XComPtr.h"
#include "DownloadSessions.h"
#include "PipelineFactory.h"
#include "QueuedPacket.h"
#include "Utils/CodecSink.h"

// What download_status reports as the status.
enum DownloadStatus
{
    kDownloadOk = 0,            // running, or finished with the file complete
    kDownloadWriteFailed = -1,  // the file could not be written (disk full, a size limit)
    kDownloadNoVideo = -2,      // no key frame came: the file holds no video
    kDownloadPackagerFailed = -3,
};

// Timings of the download player's rules; tests shorten them.
struct DownloadTimings
{
    int no_video_ms = 8000;  // end after more than this without a video packet
    int end_wait_ms = 1000;  // pause after the file is closed
};

class AVPlayerDownload : public IDownloadPlayer, public ACE_Task_Base, public ICodecSink
{
public:
    enum
    {
        kOutputBytes = 31481856,  // one packager output buffer per download
        kSlowDownAt = 25,         // more packets waiting than this: the source waits 40 ms
        kSlowDownMs = 40,
        kPollMs = 1,
        kPacketStepMs = 40,       // packets are stamped 40, 80, 120 ... (25 a second)
    };
    typedef DownloadTimings Timings;
    // Opens the file the page named for writing (created or truncated): a descriptor, or -1
    // with *why set when the path is refused or cannot be opened; nothing is created then.
    // The player closes it with download_file::Close, which frees a file download_file::Open
    // holds for it.
    typedef std::function<int(const std::string& file_path, std::string* why)> FileOpener;

    AVPlayerDownload(PipelineFactory* factory, PlayerOwner* owner, FileOpener opener, Timings timings = Timings());
    ~AVPlayerDownload() override;

    // IAVPlayer, IDownloadPlayer
    void stop() override { download_stop(std::string()); }
    // Opens the file and starts the thread; 0, or -1 (nothing started, *error set) when the
    // path is refused, the file cannot be opened or the thread cannot start.
    int download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path,
                       std::string* sessid, int* error) override;
    int download_status(std::string sessid, int* status, int* progress) override;
    int download_stop(std::string sessid);

    // ACE_Task_Base
    int svc() override;
    int close(u_long flags = 0) override;

    // ICodecSink: packets from the source's thread.
    int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;

    // The packager's codec for a stream: 174 (H.265) for either H.265 number of its header,
    // 13 (MPEG-4 Part 2) for 13, 28 (H.264) otherwise.
    static int ContainerCodecOf(int stream_codec);
    // The extradata the container opens with, from the first key frame: all of it, or for
    // MPEG-4 Part 2 its configuration (what comes before the first picture's start code).
    static int ExtradataLength(int container_codec, const char* key_frame, int len);

private:
    // Writes all of `len` bytes; false (and the status set) on a write error.
    bool write_file(const char* data, int len);
    // One packet: codec from a header, the container opened at the first key frame, packaged
    // and written; false when the download must end (a write or packager failure).
    bool handle_packet(QueuedPacket& packet, Ix_CodecStreamPackager* packager);
    void update_progress(int64_t timestamp);
    std::string who() const;

    PipelineFactory* factory_;
    PlayerOwner* owner_;
    FileOpener opener_;
    Timings timings_;

    std::string sessid_;
    StreamOpenParam request_;
    RecordQueryParam condition_;
    std::string file_path_;
    int fd_ = -1;
    int64_t range_start_s_ = -1;
    int64_t range_ms_ = -1;  // the range's length, -1 when the times cannot be read

    std::atomic<int> status_{kDownloadOk};
    std::atomic<int> progress_{0};
    std::atomic<int> stop_requested_{0};
    std::atomic<uint64_t> last_video_ms_{0};

    PacketQueue packets_;

    // The thread's own state.
    std::vector<char> output_;
    int codec_ = kWireCodecH264Old;
    int width_ = 1920;
    int height_ = 1080;
    int key_frames_ = 0;
    int64_t packet_clock_ = 0;
};
