// The probe's recordings of the stream it receives: MediaPipeline's packager writes "test.mpeg"
// (MPEG program stream) and MediaFileKit's stream-file encoder "test.zq" (the stream file of
// our own), both in one folder (the working folder unless told otherwise). Both files are made
// at open(), so a folder that cannot take them is known before the stream plays; they are
// begun on the stream's header, take every packet, and close() finishes them. Either maker may
// be missing (without MediaFileKit the probe still plays), and then its recording cannot be
// made whole: failed() says so. What is missing or cannot be written is said on stderr.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Codec/Ix_CodecFileEncoder.h"
#include "Codec/Ix_CodecStreamPackager.h"
#include "DadiveR3/XComPtr.h"
#include "RecordingClock.h"
#include "Utils/CodecSink.h"

class ProbeRecording
{
public:
    enum { kBufferSize = 0x100000 };
    static constexpr const char* kPackagedName = "test.mpeg";
    static constexpr const char* kStreamFileName = "test.zq";

    ProbeRecording();
    ~ProbeRecording();
    ProbeRecording(const ProbeRecording&) = delete;
    ProbeRecording& operator=(const ProbeRecording&) = delete;

    // Creates the encoder and the packager and both files in `folder`.
    void open(const std::string& folder);

    // The stream's StreamHeader1, or null for a stream that opens without one (H.264): opens
    // the packager for the header's codec and begins the stream file with the header (or a
    // made one that names H.264).
    void stream_header(const char* header, int len);

    // One packet as the source delivered it (timestamp in milliseconds).
    void packet(int frame_type, int frame_rate, const char* data, int len, int64_t timestamp);

    // Writes the container's trailer, closes both files and releases the encoder, then the
    // packager. A stream that delivered nothing leaves both as empty recordings. Later packets
    // are dropped.
    void close();

    // True when a recording that was begun could not be written whole.
    bool failed() const;

    // One line per recording on stdout: its path and the packets it took (and its bytes); one
    // on stderr for each recording that was not made whole.
    void print_summary() const;

private:
    // Takes the packager's output (kind 0) into "test.mpeg".
    class PackagedFile : public ICodecSink
    {
    public:
        int realdata_callback(int kind, const char* data, int len, FrameInfo* info) override;
        bool open(const std::string& file);
        void close();

        std::string path;
        int fd = -1;
        int64_t bytes = 0;
        bool failed = false;
    };

    void open_packager(int vcodecid);
    void open_stream_file(const char* header, int len);
    void close_packager();
    void close_stream_file();

    mutable std::mutex mutex_;
    bool closed_ = false;
    XComPtr<Ix_CodecFileEncoder> encoder_;
    XComPtr<Ix_CodecStreamPackager> packager_;

    // "test.mpeg"
    PackagedFile packaged_;
    std::vector<char> buffer_;
    int header_len_ = 0;  // what open_stream2 put at the head of buffer_
    bool packager_open_ = false;
    int packaged_packets_ = 0;
    RecordingClock clock_;

    // "test.zq"
    std::string stream_file_path_;  // empty: no recordings asked for
    bool stream_file_open_ = false;
    bool stream_file_failed_ = false;
    int stream_file_packets_ = 0;
};
