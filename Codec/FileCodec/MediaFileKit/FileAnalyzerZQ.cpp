/*
 * Reads a recording that is a fixed header block followed by records, each a StreamFrameRecord and
 * then `length` bytes of payload. open_file keeps the stream header and derives play time, frame
 * count and rate from a record near each end; read_video_frame then walks the records, and set_pos
 * moves the walk to a key frame. Reads are positional, so `offset_` is the only cursor, with
 * `next_` caching the header at that offset while `have_next_` is set. The private helpers share
 * `window_` and take no lock: their callers hold `mutex_`.
 */
#include "FileAnalyzerZQ.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <ace/Log_Msg.h>

#include "Utils/TextUtils.h"

using zqfile::StreamFrameRecord;

namespace {

// pread until `size` bytes or the end of the file; the bytes read.
size_t PreadFull(int fd, void* data, size_t size, int64_t offset)
{
    size_t done = 0;
    while (done < size)
    {
        // One pread may return less than asked, so the loop goes on behind what has arrived. An
        // error ends it like the end of the file does, and callers notice either by the short
        // count.
        const ssize_t n = pread(fd, static_cast<char*>(data) + done, size - done, static_cast<off_t>(offset) + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

int64_t Seconds(const StreamFrameRecord& r)
{
    // Going through uint32_t keeps a time with its top bit set positive: 0x80000000 gives
    // 2147483648 seconds.
    return static_cast<int64_t>(static_cast<uint32_t>(r.abs_time_s));
}

}  // namespace

FileAnalyzerZQ::FileAnalyzerZQ() : header_(StreamHeader1::Make(0))
{
}

FileAnalyzerZQ::~FileAnalyzerZQ()
{
    close_file();
}

bool FileAnalyzerZQ::seek_to(int64_t offset)
{
    if (offset < 0)
        return false;
    offset_ = offset;
    // The cached header belongs to the old offset; kept, it would be paired with the payload at
    // the new one.
    have_next_ = false;
    return true;
}

bool FileAnalyzerZQ::read_at(int64_t offset, void* data, size_t size)
{
    return offset >= 0 && PreadFull(fd_, data, size, offset) == size;
}

// Near the end of the file this returns less than the window's size. The bytes behind that count
// are left from an earlier read, so a search must stop at it.
size_t FileAnalyzerZQ::read_window(int64_t offset)
{
    return offset >= 0 ? PreadFull(fd_, window_.data(), window_.size(), offset) : 0;
}

// The second record's point (the first may be a stream's opening packet); (0, 0) when the
// file does not begin with two records.
FileAnalyzerZQ::Point FileAnalyzerZQ::start_point()
{
    Point p;
    StreamFrameRecord first, second;
    // The first record's length is checked because it leads to the second; the second's own length
    // is not used.
    if (!read_at(zqfile::kHeaderBlockSize, &first, sizeof(first)) || !zqfile::HasTag(first) ||
        !zqfile::LengthInBounds(first.length))
        return p;
    if (!read_at(zqfile::kHeaderBlockSize + zqfile::kRecordSize + first.length, &second, sizeof(second)) ||
        !zqfile::HasTag(second))
        return p;
    p.second = Seconds(second);
    p.index = second.frame_index;
    return p;
}

// The point of the last record in the file's last 2 MiB whose payload ends before the window
// does; `start` when there is none.
FileAnalyzerZQ::Point FileAnalyzerZQ::end_point(Point start)
{
    const int64_t begin = std::max<int64_t>(zqfile::kHeaderBlockSize, file_size_ - zqfile::kScanWindow);
    const size_t n = read_window(begin);
    // The window usually begins in the middle of a record, so a start has to be searched for; from
    // there the lengths lead from record to record.
    size_t j = zqfile::FindPlausibleRecord(window_.data(), n);
    Point end = start;
    while (j + static_cast<size_t>(zqfile::kRecordSize) <= n)
    {
        const StreamFrameRecord r = zqfile::RecordAt(window_.data(), j);
        if (!zqfile::IsPlausible(r))
        {
            j = zqfile::FindPlausibleRecord(window_.data(), n, j + 1);  // damage: read on after it
            continue;
        }
        const size_t next = j + static_cast<size_t>(zqfile::kRecordSize) + static_cast<size_t>(r.length);
        if (next >= n)
            break;
        end.second = Seconds(r);
        end.index = r.frame_index;
        j = next;
    }
    return end;
}

int FileAnalyzerZQ::open_file(std::string path)
{
    ACE_DEBUG((LM_DEBUG, "%D FileAnalyzerZQ::open_file(%s)\n", RedactUrl(path).c_str()));
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0)
        return -1;
    // Sized before end_point runs, since read_window asks for as many bytes as the window holds.
    window_.resize(zqfile::kScanWindow);
    have_next_ = false;

    std::vector<char> block(zqfile::kHeaderBlockSize);
    if (!read_at(0, block.data(), block.size()))
    {
        ACE_ERROR((LM_ERROR, "%D FileAnalyzerZQ::open_file(%s) is shorter than its header\n", RedactUrl(path).c_str()));
        return -1;
    }
    std::memcpy(header_.bytes, block.data(), StreamHeader1::kSize);
    video_codec_id_ = header_.vcodecid();

    struct stat st;
    file_size_ = fstat(fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    const Point start = start_point();
    const Point end = end_point(start);
    start_index_ = start.index;
    seek_to(zqfile::kHeaderBlockSize);

    // Example: index 2 at second 100 and index 252 at second 110 give 250 frames, a span of 10, 25
    // frames a second and 10000 ms. A span of 0 divides by 1, and an index or time that runs
    // backwards counts as 0.
    total_frames_ = std::max<int64_t>(0, end.index - start.index);
    const int64_t span = end.second - start.second;
    frame_rate_ = static_cast<int>(static_cast<float>(total_frames_) / static_cast<float>(span > 0 ? span : 1));
    playtime_ = std::max<int64_t>(0, span) * 1000;
    pos_ = 0;
    ACE_DEBUG((LM_DEBUG, "%T playtime:%q (%u-%u) frame_rate:%d filesize:%q\n", static_cast<ACE_INT64>(playtime_),
               static_cast<unsigned>(start.second), static_cast<unsigned>(end.second), frame_rate_,
               static_cast<ACE_INT64>(file_size_)));
    return 0;
}

int FileAnalyzerZQ::get_video_codecid() { return video_codec_id_; }
int FileAnalyzerZQ::get_frame_rate() { return frame_rate_; }
int FileAnalyzerZQ::get_width() { return 0; }
int FileAnalyzerZQ::get_height() { return 0; }
int64_t FileAnalyzerZQ::get_playtime() { return playtime_; }
// Milliseconds: the time of the last frame read or, after set_pos, the clamped target until the
// next read.
int FileAnalyzerZQ::get_pos() { return static_cast<int>(pos_); }
int FileAnalyzerZQ::get_played_frames() { return 0; }

int FileAnalyzerZQ::get_stream_header(StreamHeader1& header)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return -1;
    header = header_;
    return 0;
}

// These return 0 without setting type, len or ts, so the 0 does not mean that a frame was
// delivered.
int FileAnalyzerZQ::read_av_frame(int&, char*, int, int&, int64_t&) { return 0; }
int FileAnalyzerZQ::read_audio_frame(int&, char*, int, int&, int64_t&) { return 0; }

// Damage: the next plausible record after `bad_offset`, searched window by window.
bool FileAnalyzerZQ::resync_after(int64_t bad_offset)
{
    int64_t from = bad_offset + 1;
    for (;;)
    {
        const size_t n = read_window(from);
        // Too few bytes for a record means the end of the file. Otherwise `from` grows by at least
        // one byte a round, so the search ends.
        if (n < static_cast<size_t>(zqfile::kRecordSize))
            return false;
        const size_t i = zqfile::FindPlausibleRecord(window_.data(), n);
        if (i < n)
        {
            ACE_DEBUG((LM_WARNING, "%D FileAnalyzerZQ: damaged record at %q, reading on at %q\n",
                       static_cast<ACE_INT64>(bad_offset), static_cast<ACE_INT64>(from + static_cast<int64_t>(i))));
            return seek_to(from + static_cast<int64_t>(i));
        }
        // The window's last bytes may begin a record: look at them again with the next window.
        from += static_cast<int64_t>(n) - zqfile::kRecordSize + 1;
    }
    return false;
}

int FileAnalyzerZQ::read_video_frame(int& type, char* buf, int buflen, int& len, int64_t& ts)
{
    len = 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return -1;
    StreamFrameRecord r;
    int64_t at;
    for (;;)
    {
        at = offset_;
        if (!have_next_ && !read_at(at, &next_, sizeof(next_)))
            return -1;
        // The cached header serves once; after damage or a failed read it is read afresh from
        // `offset_`.
        have_next_ = false;
        r = next_;
        if (zqfile::HasTag(r) && zqfile::LengthInBounds(r.length))
            break;
        ACE_ERROR((LM_ERROR, "%D read_video_frame length(%d) error !\n", r.length));
        if (!resync_after(at))
            return -1;
    }
    // With a length of 5000 and a buflen of 4096, 4096 bytes are delivered, yet `offset_` still
    // moves past all 5000.
    const int k = std::min(r.length, std::max(buflen, 0));
    const int64_t payload = at + zqfile::kRecordSize;
    if (k == r.length)
    {
        // The whole payload straight into the caller's buffer, and the next record's header
        // with it: one read a frame.
        iovec parts[2] = {{buf, static_cast<size_t>(k)}, {&next_, sizeof(next_)}};
        ssize_t n;
        do
            n = preadv(fd_, parts, 2, static_cast<off_t>(payload));
        while (n < 0 && errno == EINTR);
        // A short read is completed here. When that fails `offset_` has not moved, so a later call
        // tries the same record again.
        if (n < k && (n < 0 || PreadFull(fd_, buf + n, static_cast<size_t>(k - n), payload + n) != static_cast<size_t>(k - n)))
            return -1;
        // Only a complete header counts. Behind the last record there is none, and the next call
        // finds the end by its own read.
        have_next_ = n == k + static_cast<ssize_t>(sizeof(next_));
    }
    else if (PreadFull(fd_, buf, static_cast<size_t>(k), payload) != static_cast<size_t>(k))
    {
        return -1;
    }
    // Set directly, not through seek_to, which would drop the header just cached.
    offset_ = payload + r.length;
    len = k;
    ts = static_cast<int64_t>(static_cast<uint32_t>(r.rel_time_ms));
    type = zqfile::FrameTypeOf(r);
    pos_ = ts;
    return 0;
}

// From the record at `from`: the last key frame at or before `target_index` going forward,
// else going backwards along the records' previous lengths. The file ends up positioned at
// the chosen record (or at `from` when there is none).
void FileAnalyzerZQ::find_key_frame(int64_t from, int64_t target_index)
{
    StreamFrameRecord r;
    int64_t off = from, best = -1;
    // With key frames at 100, 150 and 200, starting at 120 for target 180 picks 150. For target
    // 140 this pass finds none and the backward one picks 100.
    while (read_at(off, &r, sizeof(r)) && zqfile::IsPlausible(r) && r.frame_index <= target_index)
    {
        if (zqfile::IsKeyFrame(r))
        {
            best = off;
            if (r.frame_index == target_index)
                break;
        }
        off += zqfile::kRecordSize + r.length;
    }
    // The forward pass has overwritten `r`, so the record at `from` is read again for its previous
    // length.
    if (best < 0 && read_at(from, &r, sizeof(r)) && zqfile::IsPlausible(r))
    {
        off = from;
        for (;;)
        {
            // `prev_length` is the payload size of the record before, whose header is then read
            // into `r` for the next step back.
            const int64_t prev = off - zqfile::kRecordSize - r.prev_length;
            if (r.prev_length < 0 || prev < zqfile::kHeaderBlockSize || !read_at(prev, &r, sizeof(r)) ||
                !zqfile::IsPlausible(r))
                break;
            off = prev;
            if (zqfile::IsKeyFrame(r) && r.frame_index <= target_index)
            {
                best = off;
                break;
            }
        }
    }
    seek_to(best >= 0 ? best : from);
}

int FileAnalyzerZQ::set_pos(int64_t ms)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ < 0)
        return -1;
    const int64_t target = std::max<int64_t>(0, std::min(ms, playtime_));
    const float ratio = static_cast<float>(static_cast<double>(target) / static_cast<double>(playtime_ ? playtime_ : 1));
    // With 10000 ms, 250 frames and a start index of 2, a target of 4000 ms gives index 102. The
    // same share of the file size only picks where to look; the index decides.
    const int64_t target_index = start_index_ + static_cast<int64_t>(static_cast<double>(total_frames_) * ratio);
    // The window read at the estimate always holds records: it never begins in the header block
    // or less than a window before the end.
    const int64_t estimate = std::max<int64_t>(
        zqfile::kHeaderBlockSize,
        std::min(static_cast<int64_t>(static_cast<double>(file_size_) * ratio), file_size_ - zqfile::kScanWindow));
    ACE_DEBUG((LM_DEBUG, "%D FileAnalyzerZQ::set_pos(%q) playtime:%q radio:%f\n", static_cast<ACE_INT64>(target),
               static_cast<ACE_INT64>(playtime_), static_cast<double>(ratio)));

    // When the window holds no plausible record, the search starts from the first record.
    int64_t from = zqfile::kHeaderBlockSize;
    const size_t n = read_window(estimate);
    const size_t i = zqfile::FindPlausibleRecord(window_.data(), n);
    if (i < n)
        from = estimate + static_cast<int64_t>(i);
    find_key_frame(from, target_index);
    pos_ = target;
    return 0;
}

int FileAnalyzerZQ::close_file()
{
    ACE_DEBUG((LM_DEBUG, "%D FileAnalyzerZQ::close_file()\n"));
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0)
        ::close(fd_);
    // Marks the reader closed: reads and seeks now return -1, while play time and frame rate keep
    // their last values.
    fd_ = -1;
    return 0;
}

AVCodecContext* FileAnalyzerZQ::get_context(int)
{
    // No FFmpeg context is made here, so callers must expect null and take the codec from
    // get_video_codecid.
    return nullptr;
}
