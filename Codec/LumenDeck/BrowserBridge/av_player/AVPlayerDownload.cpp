#include "AVPlayerDownload.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <ace/Log_Msg.h>

#include "DadiveR3/ClassIds.h"
#include "DownloadFile.h"
#include "PlayerThread.h"
#include "RecordDaySheet.h"
#include "Utils/Platform.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {

// The packager's name for the container: the text after the last "/" or "\".
std::string ContainerName(const std::string& path)
{
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

AVPlayerDownload::AVPlayerDownload(PipelineFactory* factory, PlayerOwner* owner, FileOpener opener, Timings timings)
    : factory_(factory), owner_(owner), opener_(std::move(opener)), timings_(timings)
{
}

AVPlayerDownload::~AVPlayerDownload()
{
    if (fd_ >= 0)
        download_file::Close(fd_);
}

int AVPlayerDownload::ContainerCodecOf(int stream_codec)
{
    if (stream_codec == kWireCodecMpeg4Old)
        return kWireCodecMpeg4Old;
    return stream_codec == kWireCodecHevc || stream_codec == kWireCodecHevcOld ? kWireCodecHevcOld
                                                                                : kWireCodecH264Old;
}

int AVPlayerDownload::ExtradataLength(int container_codec, const char* key_frame, int len)
{
    if (container_codec != kWireCodecMpeg4Old)
        return len;
    // 00 00 01 B6 starts a picture (VOP); the visual object and VOL headers come before it.
    for (int i = 0; i + 3 < len; ++i)
        if (key_frame[i] == 0 && key_frame[i + 1] == 0 && key_frame[i + 2] == 1 &&
            static_cast<uint8_t>(key_frame[i + 3]) == 0xB6)
            return i > 0 ? i : len;
    return len;
}

std::string AVPlayerDownload::who() const
{
    return "AVPlayerDownload(" + sessid_ + ")";
}

int AVPlayerDownload::download_start(StreamOpenParam request, RecordQueryParam condition, std::string file_path,
                                     std::string* sessid, int* error)
{
    sessid_ = sessid ? *sessid : std::string();
    request_ = request;
    condition_ = condition;
    file_path_ = file_path;
    std::string why;
    fd_ = opener_ ? opener_(file_path, &why) : -1;
    if (fd_ < 0)
    {
        // The path is the page's text: it is logged masked like any other.
        ACE_ERROR((LM_ERROR, "%D filepath create fail(%s): %s\n", RedactUrlsInText(file_path).c_str(),
                   RedactUrlsInText(why).c_str()));
        if (error)
            *error = -1;
        return -1;
    }
    range_start_s_ = record_times::ParseTimeText(condition.start_time);
    const int64_t end_s = record_times::ParseTimeText(condition.end_time);
    range_ms_ = range_start_s_ >= 0 && end_s >= range_start_s_ ? (end_s - range_start_s_) * 1000 : -1;
    last_video_ms_ = MonotonicMs();
    if (StartPlayerThread(this, this, who()) != 0)
    {
        if (error)
            *error = -1;
        return -1;
    }
    return 0;
}

int AVPlayerDownload::download_status(std::string, int* status, int* progress)
{
    if (status)
        *status = status_;
    if (progress)
        *progress = progress_;
    return 0;
}

int AVPlayerDownload::download_stop(std::string)
{
    stop_requested_ = 1;
    packets_.wake();
    return 0;
}

bool AVPlayerDownload::write_file(const char* data, int len)
{
    size_t done = 0;
    while (done < static_cast<size_t>(len))
    {
        ssize_t n = ::write(fd_, data + done, static_cast<size_t>(len) - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            ACE_ERROR((LM_ERROR, "%D %s write to %s fail: %s\n", who().c_str(), RedactUrlsInText(file_path_).c_str(),
                       n < 0 ? std::strerror(errno) : "nothing written"));
            status_ = kDownloadWriteFailed;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void AVPlayerDownload::update_progress(int64_t timestamp)
{
    int progress = 50;
    if (range_ms_ > 0)
    {
        const int64_t pos = record_times::PlaybackPositionMs(timestamp, range_start_s_);
        progress = static_cast<int>(pos * 100 / range_ms_);
    }
    // 100 is for a finished file only.
    progress_ = progress < 5 ? 5 : (progress > 99 ? 99 : progress);
}

bool AVPlayerDownload::handle_packet(QueuedPacket& packet, Ix_CodecStreamPackager* packager)
{
    const int frame_type = packet.info.frame_type;
    if (frame_type == 0 && StreamHeader1::IsHeader(packet.data.data(), static_cast<int>(packet.data.size())))
    {
        codec_ = ContainerCodecOf(StreamCodecOf(packet));
        const int w = StreamHeader1::ReadInt(packet.data.data(), StreamHeader1::kWidthOffset);
        const int h = StreamHeader1::ReadInt(packet.data.data(), StreamHeader1::kHeightOffset);
        if (w > 0 && h > 0 && w <= 16384 && h <= 16384)
        {
            width_ = w;
            height_ = h;
        }
        return true;
    }
    if (frame_type != kFrameKey && frame_type != kFrameOther)
        return true;  // audio and keep-alives do not go into the file
    if (frame_type == kFrameKey && ++key_frames_ == 1)
    {
        packager->set_codec(0, codec_);
        int written = 0;
        const std::string name = ContainerName(file_path_);
        const int extradata = ExtradataLength(codec_, packet.data.data(), static_cast<int>(packet.data.size()));
        if (packager->open_stream2(name, width_, height_, 25, packet.data.data(), extradata, output_.data(),
                                   static_cast<int>(output_.size()), &written) != 0)
        {
            ACE_ERROR((LM_ERROR, "%D %s packager cannot open %s\n", who().c_str(), RedactUrlsInText(name).c_str()));
            status_ = kDownloadPackagerFailed;
            return false;
        }
        ACE_DEBUG((LM_INFO, "%D %s container %s opened (codec:%d %dx%d)\n", who().c_str(),
                   RedactUrlsInText(name).c_str(), codec_, width_, height_));
        if (written > 0 && !write_file(output_.data(), written))
            return false;
    }
    if (key_frames_ == 0)
        return true;  // nothing before the first key frame can be played back
    packet_clock_ += kPacketStepMs;
    int written = 0;
    if (packager->input_data(frame_type, packet.data.data(), static_cast<int>(packet.data.size()), packet_clock_,
                             output_.data(), static_cast<int>(output_.size()), &written) != 0)
    {
        ACE_ERROR((LM_ERROR, "%D %s packager refused packet %q\n", who().c_str(),
                   static_cast<ACE_INT64>(packet_clock_)));
        status_ = kDownloadPackagerFailed;
        return false;
    }
    if (written > 0 && !write_file(output_.data(), written))
        return false;
    update_progress(packet.info.timestamp);
    return true;
}

int AVPlayerDownload::svc()
{
    XComPtr<Ix_CodecStreamPlayer> stream_player = factory_->make<Ix_CodecStreamPlayer>(clsid::kCodecStreamPlayer);
    XComPtr<Ix_CodecStreamPackager> packager = factory_->make<Ix_CodecStreamPackager>(clsid::kCodecStreamPackager);
    output_.assign(kOutputBytes, 0);
    // A range its source refused never delivers: the download ends at once, not 8 s later.
    bool refused = false;
    if (stream_player && packager)
    {
        stream_player->set_stream_strategy(STREAM_STRATEGY_ALL);
        stream_player->set_callback(this);
        int rc = stream_player->record_play(0, request_, condition_);
        ACE_DEBUG((LM_INFO, "%D %s record_play(pro:%d ip:%s port:%d sn:%s %s - %s) into %s ret:%d\n", who().c_str(),
                   request_.protocol, RedactUrlsInText(request_.ipaddr).c_str(), request_.port,
                   RedactUrlsInText(request_.chann_sn).c_str(), EscapeForLog(condition_.start_time).c_str(),
                   EscapeForLog(condition_.end_time).c_str(), RedactUrlsInText(file_path_).c_str(), rc));
        progress_ = 5;
        refused = rc < 0;
        if (refused)
            ACE_ERROR((LM_ERROR, "%D %s the stream was refused, the download ends\n", who().c_str()));
    }
    else
    {
        ACE_ERROR((LM_ERROR, "%D %s: no stream player or packager, the download ends\n", who().c_str()));
    }

    const int64_t end_pos_ms = range_ms_;
    last_video_ms_ = MonotonicMs();
    bool ok = stream_player && packager && !refused;
    while (ok && !stop_requested_ &&
           MonotonicMs() - last_video_ms_ <= static_cast<uint64_t>(timings_.no_video_ms))
    {
        QueuedPacket packet;
        if (!packets_.pop(&packet))
        {
            packets_.wait(kPollMs);
            continue;
        }
        ok = handle_packet(packet, packager.get());
        const int frame_type = packet.info.frame_type;
        if (ok && end_pos_ms >= 0 && (frame_type == kFrameKey || frame_type == kFrameOther) &&
            record_times::PlaybackPositionMs(packet.info.timestamp, range_start_s_) >= end_pos_ms)
        {
            ACE_DEBUG((LM_INFO, "%D Detect stream ts > endtime : %q\n", static_cast<ACE_INT64>(packet.info.timestamp)));
            break;
        }
    }

    // Stop the stream before the file is finished, so nothing more arrives.
    stream_player.release();
    if (packager && key_frames_ > 0)
    {
        int written = 0;
        packager->close_stream2(output_.data(), static_cast<int>(output_.size()), &written);
        if (status_ == kDownloadOk && written > 0)
            write_file(output_.data(), written);
    }
    if (download_file::Close(fd_) != 0 && status_ == kDownloadOk)
    {
        ACE_ERROR((LM_ERROR, "%D %s closing %s fail: %s\n", who().c_str(), RedactUrlsInText(file_path_).c_str(),
                   std::strerror(errno)));
        status_ = kDownloadWriteFailed;
    }
    fd_ = -1;
    if (status_ == kDownloadOk && key_frames_ == 0)
        status_ = kDownloadNoVideo;
    if (status_ == kDownloadOk)
        progress_ = 100;
    ACE_DEBUG((LM_INFO, "%D %s finished %s: status %d progress %d\n", who().c_str(),
               RedactUrlsInText(file_path_).c_str(), status_.load(), progress_.load()));
    if (owner_)
        owner_->download_finished(sessid_, status_, progress_);
    packager.release();
    os::Sleep(timings_.end_wait_ms);
    packets_.clear();
    std::vector<char>().swap(output_);
    return 0;
}

int AVPlayerDownload::close(u_long)
{
    ACE_DEBUG((LM_INFO, "%D AVPlayerDownload::close(pro:%d stream:%d sn:%s)\n", request_.protocol, request_.stream,
               RedactUrlsInText(request_.chann_sn).c_str()));
    release();
    return 0;
}

int AVPlayerDownload::realdata_callback(int kind, const char* data, int len, FrameInfo* info)
{
    if (!info || len < 0 || (len > 0 && !data) || stop_requested_)
        return 0;
    const int frame_type = info->frame_type;
    // Keep-alives say the source is there, not that the range goes on.
    if (frame_type == kFrameKey || frame_type == kFrameOther)
        last_video_ms_ = MonotonicMs();
    if (frame_type == kFrameNoData)
        return 0;
    packets_.push(QueuedPacket::Copy(kind, data, len, *info));
    // The source is slowed down, never dropped.
    if (packets_.size() > kSlowDownAt)
        os::Sleep(kSlowDownMs);
    return 0;
}
