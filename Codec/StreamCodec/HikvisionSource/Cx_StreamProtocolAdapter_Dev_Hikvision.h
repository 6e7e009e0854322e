// The Hikvision device source (protocol 2) over HCNetSDK: live view (the device's MPEG-PS,
// demultiplexed by the PS parser), playback by time (elementary-stream packets from the SDK),
// record search, playback control and PTZ.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/Cx_Object.h"

class PSParser;
struct HikPacketInfo;

class Cx_StreamProtocolAdapter_Dev_Hikvision : public Ix_StreamProtocolAdapter
{
    X_CLASS_BEGIN(Cx_StreamProtocolAdapter_Dev_Hikvision)
        X_INTERFACE(Ix_StreamProtocolAdapter)
    X_CLASS_END()

protected:
    Cx_StreamProtocolAdapter_Dev_Hikvision();
    ~Cx_StreamProtocolAdapter_Dev_Hikvision() override;

public:
    // How long a record search waits while the device answers "still searching".
    static const int kSearchBusyLimitMs = 8000;

    int set_callback(ICodecSink* sink) override;
    int set_parameter(std::string key, std::string value) override;
    int get_last_error(int* code, std::string* text) override;
    int realdata_play(const StreamOpenParam& request) override;
    int realstop() override;
    int make_key_frame() override;
    int ptz_control(int command, int stop_flag, int index, int speed, std::vector<int> extra) override;
    int record_play(const StreamOpenParam& request, const RecordQueryParam& range) override;
    int record_pause() override;
    int record_resume() override;
    int record_slow() override;
    int record_fast() override;
    int record_stop() override;
    int record_getlength() override;
    int record_getpos() override;
    int record_setpos(int position) override;
    int record_set_abstime(std::string time) override;
    int record_get_abstime(std::string* time) override;
    int query_record(const StreamOpenParam& request, const RecordQueryParam& range,
                     std::vector<RecordFileInfo>* found) override;
    int start_download(const StreamOpenParam& request, const RecordQueryParam& range,
                       std::string file_path) override;
    int download_progress(int* percent, int reserved) override;
    int stop_download() override;

private:
    static void real_data(int handle, uint32_t data_type, uint8_t* buffer, uint32_t size, void* user);
    static void playback_data(int handle, HikPacketInfo* packet, void* user);
    void on_real_data(uint32_t data_type, const uint8_t* buffer, uint32_t size);
    void on_playback_packet(const HikPacketInfo& packet);

    // Logs in with the request's address and credentials; the login id and the device's
    // first channel, or -1.
    int login(const StreamOpenParam& request, int* start_channel);
    static int SdkChannel(int channel, int start_channel);
    int control(uint32_t code);
    void stop_live();
    void stop_playback();

    ICodecSink* sink_ = nullptr;
    int user_id_ = -1;
    int live_handle_ = -1;
    int playback_handle_ = -1;
    int sdk_channel_ = 0;
    int last_error_ = 0;
    int range_length_ms_ = 0;
    std::atomic<int64_t> playback_time_s_{0};
    StreamOpenParam stored_request_;
    RecordQueryParam stored_range_;

    // The live view's parser; the SDK's callback reaches it only under the lock.
    std::mutex parser_mutex_;
    std::unique_ptr<PSParser> parser_;
};
