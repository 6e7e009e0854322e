/*
 * Fans every received packet out to two recordings that fail independently: once one has failed it
 * takes no more packets, while the other goes on. The packager hands its bytes back through the
 * PackagedFile sink, which writes them to a descriptor opened here, whereas the stream-file
 * encoder opens its own file by path. Calls run open(), stream_header(), packet() and close(), and
 * packets that arrive before the header go to neither file. The public calls share one mutex; the
 * private helpers expect it to be held already.
 */
#include "ProbeRecording.h"

#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "DadiveR3/ClassIds.h"
#include "ProbeObjects.h"
#include "RecordingFile.h"
#include "Utils/StreamRecords.h"
#include "Utils/WireCodec.h"

namespace {

std::string InFolder(const std::string& folder, const char* name)
{
    // Tested first because back() on an empty string is undefined. "/tmp" and "/tmp/" both give
    // "/tmp/test.mpeg".
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The packager names codecs in the older numbering (28 H.264, 174 H.265).
int PackagerCodecOf(int vcodecid)
{
    const wirecodec::Row* row = wirecodec::FindRow(vcodecid);
    // A codec id without a row is passed on as H.264 rather than refused.
    return row ? row->accepted : kWireCodecH264Old;
}

}  // namespace

int ProbeRecording::PackagedFile::realdata_callback(int kind, const char* data, int len, FrameInfo*)
{
    // Takes no lock: a callback made from inside a packager call runs while mutex_ is already
    // held, and std::mutex cannot be locked twice by one thread. After one failed write nothing
    // more is appended, so the file never continues past a gap.
    if (kind != kSinkKindPackaged || fd < 0 || failed || !data || len <= 0)
        return 0;
    if (!WriteAll(fd, data, static_cast<size_t>(len)))
    {
        std::fprintf(stderr, "PipelineProbe: writing %s failed: %s\n", path.c_str(), std::strerror(errno));
        failed = true;
        // The failure travels in `failed`, not in the return value; open_packager() and packet()
        // test that flag.
        return 0;
    }
    bytes += len;
    return 0;
}

bool ProbeRecording::PackagedFile::open(const std::string& file)
{
    // Kept even when the opening fails, so that later messages can name the file.
    path = file;
    std::string error;
    fd = OpenRegularFileForWriting(path, &error);
    if (fd < 0)
    {
        std::fprintf(stderr, "PipelineProbe: %s\n", error.c_str());
        failed = true;
    }
    return fd >= 0;
}

void ProbeRecording::PackagedFile::close()
{
    if (fd < 0)
        return;
    // A delayed write error may surface only here, so it counts as a failed recording. An earlier
    // failure has already been reported and is not reported again.
    if (::close(fd) != 0 && !failed)
    {
        std::fprintf(stderr, "PipelineProbe: closing %s failed: %s\n", path.c_str(), std::strerror(errno));
        failed = true;
    }
    fd = -1;
}

ProbeRecording::ProbeRecording() : buffer_(kBufferSize) {}

// Finishes recordings that were not closed explicitly; after an explicit close() this does
// nothing. It also releases the packager before the members are destroyed, which matters because
// packaged_, its callback target, is declared later and so would be destroyed first.
ProbeRecording::~ProbeRecording()
{
    close();
}

void ProbeRecording::open(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    encoder_.attach(static_cast<Ix_CodecFileEncoder*>(
        CreateProbeObject(clsid::kCodecFileEncoderZQ, Ix_CodecFileEncoder::iid())));
    packager_.attach(static_cast<Ix_CodecStreamPackager*>(
        CreateProbeObject(clsid::kCodecStreamPackager, Ix_CodecStreamPackager::iid())));

    // Both files are made (and emptied) now, whatever makes them later: a folder that cannot
    // take them is known before the stream plays, and no older recording is left looking like
    // this run's. A recording whose maker is missing cannot be made whole, and fails the run.
    if (packaged_.open(InFolder(folder, kPackagedName)))
    {
        if (packager_)
            packager_->set_callback(&packaged_);
        else
        {
            std::fprintf(stderr, "PipelineProbe: no stream packager %s (MediaPipeline): %s cannot be recorded\n",
                         clsid::kCodecStreamPackager, packaged_.path.c_str());
            packaged_.failed = true;
        }
    }

    // The encoder creates its file when the header is here.
    stream_file_path_ = InFolder(folder, kStreamFileName);
    std::string error;
    const int fd = OpenRegularFileForWriting(stream_file_path_, &error);
    if (fd < 0)
    {
        std::fprintf(stderr, "PipelineProbe: %s\n", error.c_str());
        stream_file_failed_ = true;
        return;
    }
    ::close(fd);
    if (!encoder_)
    {
        std::fprintf(stderr, "PipelineProbe: no stream-file encoder %s (MediaFileKit): %s cannot be recorded\n",
                     clsid::kCodecFileEncoderZQ, stream_file_path_.c_str());
        stream_file_failed_ = true;
    }
}

void ProbeRecording::stream_header(const char* header, int len)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return;
    open_packager(header ? StreamHeader1::ReadInt(header, StreamHeader1::kCodecOffset) : kWireCodecH264);
    open_stream_file(header, len);
}

void ProbeRecording::open_packager(int vcodecid)
{
    // Makes repeated calls harmless: a second header does not restart the container, and
    // close_packager() can call this unconditionally.
    if (!packager_ || packager_open_ || packaged_.fd < 0 || packaged_.failed)
        return;
    packager_->set_codec(0, PackagerCodecOf(vcodecid));
    // The name only chooses the container: the bytes come out through the sink, into the file.
    // The program stream keeps no picture size, so the fixed 1920x1080 does no harm.
    const int rc = packager_->open_stream2(kPackagedName, 1920, 1080, 25, nullptr, 0, buffer_.data(), kBufferSize,
                                           &header_len_);
    // The sink can fail while the packager itself reports success, so both results are checked.
    if (rc < 0 || packaged_.failed)
    {
        std::fprintf(stderr, "PipelineProbe: the packager did not open %s (%d)\n", packaged_.path.c_str(), rc);
        packaged_.failed = true;
        return;
    }
    packager_open_ = true;
}

void ProbeRecording::open_stream_file(const char* header, int len)
{
    if (!encoder_ || stream_file_path_.empty() || stream_file_open_ || stream_file_failed_)
        return;
    // Declared at function scope because `header` may point into it until open_file() returns.
    StreamHeader1 made = StreamHeader1::Make(kWireCodecH264);
    if (!header)
    {
        header = made.data();
        len = StreamHeader1::kSize;
    }
    // Checked again: the encoder follows whatever it finds at the path.
    std::string error;
    // This empties the file again, which loses nothing because the encoder has not begun it yet.
    const int fd = OpenRegularFileForWriting(stream_file_path_, &error);
    if (fd >= 0)
        ::close(fd);
    // When the path is refused the encoder is not called, and `error` supplies the reason; when
    // the encoder refuses, `error` is empty and the message ends at the path.
    if (fd < 0 || encoder_->open_file(stream_file_path_, const_cast<char*>(header), len) != 0)
    {
        std::fprintf(stderr, "PipelineProbe: the stream-file encoder did not open %s%s%s\n", stream_file_path_.c_str(),
                     error.empty() ? "" : ": ", error.c_str());
        stream_file_failed_ = true;
        return;
    }
    stream_file_open_ = true;
}

void ProbeRecording::packet(int frame_type, int frame_rate, const char* data, int len, int64_t timestamp)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_ || !data || len <= 0)
        return;
    if (packager_open_ && !packaged_.failed)
    {
        // Only the program stream gets respaced stamps: at 25 frames a second, arrivals at 1, 2
        // and 4 ms become 1, 41 and 81. The stream file below keeps the packet's own timestamp.
        int out_len = 0;
        // No caller buffer: every byte goes through the sink, however large the packet.
        if (packager_->input_data(frame_type, data, len, clock_.next(timestamp, frame_rate), nullptr, 0, &out_len) != 0)
        {
            std::fprintf(stderr, "PipelineProbe: the packager refused packet %d of %s\n", packaged_packets_ + 1,
                         packaged_.path.c_str());
            // One refused packet ends this recording for good. The count holds accepted packets
            // only, so after 12 of them the refused one is reported as 13.
            packaged_.failed = true;
        }
        else
        {
            ++packaged_packets_;
        }
    }
    if (stream_file_open_ && !stream_file_failed_)
    {
        if (encoder_->input_package(frame_type, const_cast<char*>(data), len, timestamp) != 0)
        {
            std::fprintf(stderr, "PipelineProbe: the stream-file encoder refused packet %d of %s\n",
                         stream_file_packets_ + 1, stream_file_path_.c_str());
            stream_file_failed_ = true;
        }
        else
        {
            ++stream_file_packets_;
        }
    }
}

void ProbeRecording::close_packager()
{
    open_packager(kWireCodecH264);  // a stream that delivered nothing: an empty program stream
    if (packager_open_)
    {
        int out_len = 0;
        // The trailer also comes out through the sink, so the descriptor must stay open until this
        // returns. A recording that failed midway is still closed, without a second message.
        if (packager_->close_stream2(nullptr, 0, &out_len) != 0 && !packaged_.failed)
        {
            std::fprintf(stderr, "PipelineProbe: the trailer of %s failed\n", packaged_.path.c_str());
            packaged_.failed = true;
        }
        packager_open_ = false;
    }
    packaged_.close();
}

void ProbeRecording::close_stream_file()
{
    open_stream_file(nullptr, 0);  // a stream that delivered nothing: the header block alone
    // stream_file_open_ stays set after a refused packet, so the encoder still gets its
    // close_file() call.
    if (stream_file_open_ && encoder_->close_file() != 0)
    {
        std::fprintf(stderr, "PipelineProbe: closing %s failed\n", stream_file_path_.c_str());
        stream_file_failed_ = true;
    }
    stream_file_open_ = false;
}

void ProbeRecording::close()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_)
        return;
    // Set under the lock, so a packet waiting for the mutex is dropped once it gets in. Both files
    // are finished before their makers are released, since finishing still calls them.
    closed_ = true;
    close_stream_file();
    close_packager();
    encoder_.release();
    packager_.release();
}

bool ProbeRecording::failed() const
{
    // Errors from the trailer and from closing the files show up here only after close().
    std::lock_guard<std::mutex> lock(mutex_);
    return packaged_.failed || stream_file_failed_;
}

void ProbeRecording::print_summary() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty path means open() never got as far as naming the file, so nothing is printed for
    // it.
    if (!packaged_.path.empty() && !packaged_.failed)
        std::printf("recorded %s packets:%d bytes:%" PRId64 "\n", packaged_.path.c_str(), packaged_packets_,
                    packaged_.bytes);
    if (!stream_file_path_.empty() && !stream_file_failed_)
        std::printf("recorded %s packets:%d\n", stream_file_path_.c_str(), stream_file_packets_);
    // The reason was said when it happened; this is the run's verdict on each recording.
    if (packaged_.failed)
        std::fprintf(stderr, "PipelineProbe: %s was not recorded whole\n", packaged_.path.c_str());
    if (stream_file_failed_)
        std::fprintf(stderr, "PipelineProbe: %s was not recorded whole\n", stream_file_path_.c_str());
}
