/*
 * Sits between a stream source and the sink and forwards the packets the source delivers. In live
 * mode it first replaces the packet's timestamp with one from PlayerTimestamps, writing into the
 * source's own FrameInfo record, and it logs a thinned-out selection of packets. count_ feeds both
 * the restamping and the logging.
 */
#include <ctime>

#include <ace/Log_Msg.h>

#include "Cx_CodecStreamPlayer.h"
#include "ModuleSettings.h"
#include "Utils/LogThrottle.h"
#include "Utils/TextUtils.h"
#include "Utils/TimeEventEx.h"

namespace {
// Packets by count (1 is the first): the first six, then every 1000th (999, 1999 ...); key
// frames among the first 100 are logged besides.
constexpr LogThrottle kPacketLog(6, 1000, 1);
}  // namespace

Cx_CodecStreamPlayer::StreamPlayerCallback::StreamPlayerCallback(Cx_CodecStreamPlayer* player)
    : player_(player),
      timestamps_(MediaPipelineSetting("timestamp_strategy", TIMESTAMP_STRATEGY_CLOCK),
                  static_cast<int64_t>(std::time(nullptr)))
{
}

int Cx_CodecStreamPlayer::StreamPlayerCallback::realdata_callback(int kind, const char* data, int len,
                                                                  FrameInfo* info)
{
    if (!sink_)
        return -1;
    if (!info)  // every source passes a record; without one there is nothing to restamp
        return sink_->realdata_callback(kind, data, len, info);

    // Saved before the restamp below overwrites it, and narrowed to 32 bits, so larger values do
    // not survive intact.
    player_->last_source_timestamp_ = static_cast<int32_t>(info->timestamp);
    if (player_->mode_ == kModeLive)
    {
        // count_ is still the number of earlier packets here, so the first packet passes 0, while
        // the log below counts it as 1.
        PlayerTimestamps::Result r = timestamps_.restamp(count_, TimeEventEx::instance()->tick_count(),
                                                         static_cast<int64_t>(std::time(nullptr)),
                                                         info->frame_rate);
        if (r.drift_over_500)
            ACE_DEBUG((LM_WARNING, "%D warring: (%s) revise_ts_ - last_ts_ >= 500(%d)\n",
                       RedactUrlsInText(player_->routed_.chann_sn).c_str(), static_cast<int>(r.drift)));
        // The two limits are tested separately, so a packet with both flags set logs both
        // warnings. The new timestamp is used either way.
        if (r.drift_over_1000)
            ACE_DEBUG((LM_WARNING, "%D warring: (%s) revise_ts_ - last_ts_ >= 1000(%d)\n",
                       RedactUrlsInText(player_->routed_.chann_sn).c_str(), static_cast<int>(r.drift)));
        info->timestamp = r.timestamp;
    }
    ++count_;
    if (kPacketLog(count_) || (count_ <= 100 && info->frame_type == kFrameKey))
        log_packet(kind, len, info);
    return sink_->realdata_callback(kind, data, len, info);
}

void Cx_CodecStreamPlayer::StreamPlayerCallback::log_packet(int kind, int len, const FrameInfo* info)
{
    // The ts field is the value passed on, so in live mode it is the restamped one.
    ACE_DEBUG((LM_DEBUG,
               "%T realdata_callback(ip:%s p:%d f:%d count:%d type:%d rate:%d r_rate:%d len:%d ts:%q\n",
               RedactUrlsInText(player_->routed_.ipaddr).c_str(), player_->routed_.port, kind, count_,
               static_cast<int>(info->frame_type), info->frame_rate, timestamps_.measured_rate(), len,
               static_cast<ACE_INT64>(info->timestamp)));
}
