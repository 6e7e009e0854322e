// The Dahua device source (protocol 3) over dhnetsdk, bound by ordinal: live view and playback
// by time (both demultiplexed by the Dahua build of the PS parser), record search and PTZ.
#pragma once

#include <memory>
#include <mutex>

#include "Codec/Ix_StreamProtocolAdapter.h"
#include "DadiveR3/Cx_Object.h"
#include "VendorSdk/DahuaNetSdk.h"

class PSParser;

class Cx_StreamProtocolAdapter_Dev_DaHua : public Ix_StreamProtocolAdapter
{
    X_CLASS_BEGIN(Cx_StreamProtocolAdapter_Dev_DaHua)
        X_INTERFACE(Ix_StreamProtocolAdapter)
    X_CLASS_END()

protected:
    Cx_StreamProtocolAdapter_Dev_DaHua();
    ~Cx_StreamProtocolAdapter_Dev_DaHua() override;

public:
    // At most this many recordings come back from one search.
    static const size_t kMaxRecords = 10000;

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
    static void live_data(dhsdk::Handle live, uint32_t data_type, uint8_t* buffer, uint32_t size, int64_t param,
                          intptr_t user);
    static int playback_data(dhsdk::Handle playback, uint32_t data_type, uint8_t* buffer, uint32_t size,
                             intptr_t user);
    static void playback_pos(dhsdk::Handle, uint32_t, uint32_t, intptr_t) {}
    void on_data(uint32_t data_type, const uint8_t* buffer, uint32_t size);

    // Channels count from 1 in requests and from 0 in the SDK: channel 0 names none.
    static bool ChannelAccepted(const StreamOpenParam& request, const char* who);
    void start_parser();
    void stop_streams();

    ICodecSink* sink_ = nullptr;
    dhsdk::LoginId user_id_ = 0;
    dhsdk::Handle live_handle_ = 0;
    dhsdk::Handle playback_handle_ = 0;
    int sdk_channel_ = 0;
    int last_error_ = 0;
    StreamOpenParam stored_request_;
    RecordQueryParam stored_range_;

    // The stream's parser; the SDK's callbacks reach it only under the lock.
    std::mutex parser_mutex_;
    std::unique_ptr<PSParser> parser_;
};
