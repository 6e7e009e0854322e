// A media file played into a sink: a worker thread reads the video frames with a FileAnalyzer,
// decodes them with a VideoDecoder and hands each picture on as I420, paced by the file's frame
// rate when played for a window, as fast as it goes without one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <ace/Task.h>
#include <ace/Thread_Manager.h>

#include "Codec/Ix_CodecFileDecoder.h"
#include "MediaFileKitApi.h"

class FileAnalyzer;
class VideoDecoder;

class MEDIAFILEKIT_API FileDecoder : public ACE_Task_Base
{
public:
    FileDecoder();
    ~FileDecoder() override;

    int open(void* args = nullptr) override;
    int close(u_long flags = 0) override;
    int svc() override;
    int resume() override;  // clears the pause

    virtual int set_callback(ICodecSink* sink);
    virtual int open_file(std::string path);
    virtual int play(HWND window);
    virtual int pause();
    virtual int fast();
    virtual int slow();
    virtual int set_speed(float speed);
    virtual int one_by_one();
    virtual int64_t get_playtime();
    virtual int get_pos();
    virtual int set_pos(int64_t ms);
    virtual int get_width();
    virtual int get_height();
    virtual int snap(std::string path);
    virtual int stop();
    virtual int close_file();

    // Use this codec id instead of the file's (-1: the file's).
    void set_codec_override(int codec_id) { codec_override_ = codec_id; }

private:
    ACE_Thread_Manager threads_;  // own manager: process exit never waits on a worker
    ICodecSink* sink_ = nullptr;
    HWND window_ = nullptr;
    std::atomic<bool> running_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> worker_finished_{false};
    std::atomic<bool> failed_{false};
    uint64_t start_tick_ = 0;
    std::vector<char> buffer_;
    std::unique_ptr<FileAnalyzer> analyzer_;
    std::unique_ptr<VideoDecoder> decoder_;
    int codec_override_ = -1;
    float speed_ = 1.0f;
};
