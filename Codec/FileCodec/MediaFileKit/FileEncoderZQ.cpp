/*
 * Writes a stream file front to back: a fixed-size header block, then a record and the untouched
 * payload for each accepted frame. One record_ is reused for all frames, with its index, previous
 * length and relative time carried from call to call and reset by open_file. Output collects in a
 * large buffer, so a write error may surface only at a later frame or in close_file.
 */
#include "FileEncoderZQ.h"

#include <algorithm>
#include <cstring>

#include <ace/Log_Msg.h>

namespace {

const int kMinFrameBytes = 7;
const size_t kWriteBuffer = 1 << 20;

int ClampRate(int rate)
{
    return std::min(100, std::max(1, rate));
}

}  // namespace

FileEncoderZQ::FileEncoderZQ()
{
    // Clearing the whole record keeps stray memory out of the file; the tag is set once and stays
    // for every record.
    std::memset(&record_, 0, sizeof(record_));
    std::memcpy(record_.tag, zqfile::kRecordTag, sizeof(record_.tag));
}

FileEncoderZQ::~FileEncoderZQ()
{
    close_file();
}

int FileEncoderZQ::open_file(std::string path, char* header, int header_len)
{
    if (file_)
        return 0;
    path_ = path;
    std::vector<char> block(zqfile::kHeaderBlockSize, 0);
    if (header && header_len > 0)
        std::memcpy(block.data(), header, std::min<size_t>(static_cast<size_t>(header_len), block.size()));

    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
    {
        ACE_ERROR((LM_ERROR, "%D FileEncoderZQ::open_file(%s) cannot create the file\n", path.c_str()));
        return -1;
    }
    io_buffer_.resize(kWriteBuffer);
    // setvbuf has to come before any other operation on the stream. The buffer must outlive file_
    // and keep its address, so it is resized only while no earlier file is open.
    std::setvbuf(file_, io_buffer_.data(), _IOFBF, io_buffer_.size());
    // Every file is a stream of its own: indexes and times start again.
    base_ts_ = 0;
    frame_index_ = 0;
    prev_length_ = 0;
    if (std::fwrite(block.data(), 1, block.size(), file_) != block.size())
    {
        ACE_ERROR((LM_ERROR, "%D FileEncoderZQ::open_file(%s) cannot write the header\n", path.c_str()));
        std::fclose(file_);
        file_ = nullptr;
        return -1;
    }
    return 0;
}

int FileEncoderZQ::input_package(char* data, int len, int frame_type, int64_t ts)
{
    if (!file_ || !data || len < kMinFrameBytes)
        return 0;
    // A refusal comes before the index and previous length change, so the records on disk stay
    // consecutively numbered.
    if (!zqfile::LengthInBounds(len))
    {
        // A record this long would be taken for damage by every reader.
        ACE_ERROR((LM_ERROR, "%D FileEncoderZQ::input_package refused a frame of %d bytes\n", len));
        return -1;
    }
    // Zero means that no base is set yet. With a first ts of 5000, that record gets relative time
    // 0 and absolute time 5; a frame at 5040 gets 40.
    if (base_ts_ == 0)
        base_ts_ = ts;
    record_.length = len;
    // The type is split into 16-bit halves: 0x00010002 is stored as low 2 and high 1.
    record_.frame_type_lo = static_cast<int16_t>(frame_type & 0xffff);
    record_.frame_type_hi = static_cast<int16_t>(frame_type >> 16);
    record_.rel_time_ms = static_cast<int32_t>(static_cast<uint32_t>(ts - base_ts_));
    record_.abs_time_s = static_cast<int32_t>(static_cast<uint32_t>(ts / 1000));
    record_.frame_index = frame_index_;
    // Payload length of the frame before, 0 for the first: after frames of 900 and 300 bytes, the
    // second record holds length 300 and previous length 900.
    record_.prev_length = prev_length_;
    const bool written = std::fwrite(&record_, 1, sizeof(record_), file_) == sizeof(record_) &&
                         std::fwrite(data, 1, static_cast<size_t>(len), file_) == static_cast<size_t>(len);
    prev_length_ = len;
    ++frame_index_;
    if (!written)
    {
        ACE_ERROR((LM_ERROR, "%D FileEncoderZQ::input_package short write to %s\n", path_.c_str()));
        return -1;
    }
    return 0;
}

int FileEncoderZQ::input_yuv(char*, int, int, int, int64_t)
{
    return 0;
}

int FileEncoderZQ::refresh_rate(int rate)
{
    // Kept for stored_refresh_rate() alone; it does not affect the records or their times.
    refresh_rate_ = ClampRate(rate);
    return 0;
}

int FileEncoderZQ::close_file()
{
    if (!file_)
        return 0;
    const bool ok = std::fflush(file_) == 0;
    // Closed even when the flush failed, so the handle is released either way and a new open_file
    // can follow.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!ok || !closed)
    {
        ACE_ERROR((LM_ERROR, "%D FileEncoderZQ::close_file(%s) the last bytes were not written\n", path_.c_str()));
        return -1;
    }
    return 0;
}
