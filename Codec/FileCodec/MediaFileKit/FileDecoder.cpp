/*
 * Runs a file's video through a decoder on one worker thread. open_file pairs an analyzer with a
 * decoder, play starts the worker through open, and svc then loops over read, decode and an
 * optional wait until stop raises its flag. Control calls talk to the worker through atomic flags,
 * while the analyzer and decoder are used by the worker without a lock here. The worker therefore
 * has to be joined before either object is closed or destroyed.
 */
#include "FileDecoder.h"

#include <ace/Log_Msg.h>

#include "FileAnalyzer.h"
#include "Utils/Platform.h"
#include "Utils/StreamRecords.h"
#include "Utils/TimeEventEx.h"
#include "VideoDecoder.h"

namespace {

// Frames of up to 2 MiB (a 4K key frame) are read whole.
const int kReadBuffer = 2 << 20;
const unsigned kIdleSleepMs = 20;

}  // namespace

FileDecoder::FileDecoder()
{
    thr_mgr(&threads_);
}

FileDecoder::~FileDecoder()
{
    stop();
    if (analyzer_)
        analyzer_->close_file();
    decoder_.reset();
    analyzer_.reset();
}

int FileDecoder::open(void*)
{
    return activate(THR_NEW_LWP | THR_JOINABLE, 1);
}

// ACE calls this hook on the worker thread once svc has returned; the flag set here is what stop
// polls.
int FileDecoder::close(u_long)
{
    worker_finished_ = true;
    return 0;
}

int FileDecoder::set_callback(ICodecSink* sink)
{
    sink_ = sink;
    return 0;
}

int FileDecoder::open_file(std::string path)
{
    // Both pointers stay set after close_file and after a failed open, so one object accepts a
    // single open_file in its lifetime.
    if (analyzer_ || decoder_)
        return -1;
    analyzer_.reset(new FileAnalyzer());
    if (analyzer_->open_file(path) != 0)
    {
        failed_ = true;
        return -1;
    }
    const int file_codec = analyzer_->get_video_codecid();
    // A file id of 0 selects the old H.264 id even when an override is set; otherwise an override
    // other than -1 wins over the file's id.
    const int codec = file_codec == 0 ? kWireCodecH264Old : (codec_override_ != -1 ? codec_override_ : file_codec);
    decoder_.reset(new VideoDecoder());
    decoder_->set_sink(sink_);
    decoder_->set_width(analyzer_->get_width());
    decoder_->set_heigth(analyzer_->get_height());
    decoder_->set_context(analyzer_->get_context(0));
    if (decoder_->open_dec(codec) != 0)
    {
        failed_ = true;
        return -1;
    }
    return 0;
}

int FileDecoder::play(HWND window)
{
    window_ = window;
    if (running_)
        return 0;
    if (!analyzer_ || !decoder_ || failed_)
        return -1;
    wait();  // a worker of an earlier play has ended: join it before the next
    // set_callback merely stores the pointer, so a sink given after open_file reaches the decoder
    // here.
    decoder_->set_sink(sink_);
    start_tick_ = TimeEventEx::instance()->tick_count();
    stop_requested_ = false;
    worker_finished_ = false;
    // Raised before the thread starts and taken back if activation fails, so that stop does not
    // poll for a worker that never ran.
    running_ = true;
    const int rc = open();
    if (rc != 0)
        running_ = false;
    return rc;
}

int FileDecoder::svc()
{
    if (buffer_.empty())
        buffer_.resize(kReadBuffer);
    bool drained = false;
    while (!stop_requested_)
    {
        // Going back to the loop condition lets a stop through during a pause. play leaves this
        // flag alone, so a pause set beforehand holds the new worker until resume.
        if (paused_)
        {
            os::Sleep(kIdleSleepMs);
            continue;
        }
        const uint64_t tick = TimeEventEx::instance()->tick_count();
        int type = 0, len = 0;
        int64_t ts = 0;
        if (analyzer_->read_video_frame(type, buffer_.data(), static_cast<int>(buffer_.size()), len, ts) != 0)
        {
            // The end: what the decoder still holds goes out once, then the worker waits.
            if (!drained)
                decoder_->flush();
            drained = true;
            os::Sleep(kIdleSleepMs);
        }
        else
        {
            drained = false;
            decoder_->input_data(type, buffer_.data(), len, ts);
        }
        if (!window_)
            continue;
        const int fps = analyzer_->get_frame_rate() > 0 ? analyzer_->get_frame_rate() : 25;
        const int64_t spent = static_cast<int64_t>(TimeEventEx::instance()->tick_count() - tick);
        // At 25 fps a frame has 40 ms: if reading and decoding took 15, the worker sleeps 25. A
        // slower frame gets no sleep, and the lost time is not made up later.
        const int64_t rest = 1000 / fps - spent;
        if (rest > 0)
            os::Sleep(static_cast<unsigned>(rest));
    }
    return 0;
}

int FileDecoder::pause()
{
    paused_ = true;
    return 0;
}

int FileDecoder::resume()
{
    paused_ = false;
    return 0;
}

int FileDecoder::fast() { return 0; }
int FileDecoder::slow() { return 0; }
int FileDecoder::set_speed(float) { return 0; }
int FileDecoder::one_by_one() { return 0; }
int64_t FileDecoder::get_playtime() { return 0; }
int FileDecoder::get_pos() { return 0; }
int FileDecoder::set_pos(int64_t) { return 0; }
int FileDecoder::get_width() { return 0; }
int FileDecoder::get_height() { return 0; }
int FileDecoder::snap(std::string) { return 0; }

// Waits for the worker's close hook, then joins the thread. It must not be called on the worker
// itself, which would be waiting for its own end.
int FileDecoder::stop()
{
    stop_requested_ = true;
    if (running_ && !failed_)
    {
        while (!worker_finished_ && !failed_)
            os::Sleep(kIdleSleepMs);
    }
    wait();
    running_ = false;
    return 0;
}

int FileDecoder::close_file()
{
    if (running_)
        stop();
    if (analyzer_)
        analyzer_->close_file();
    if (decoder_)
        decoder_->close_dec();
    return 0;
}
