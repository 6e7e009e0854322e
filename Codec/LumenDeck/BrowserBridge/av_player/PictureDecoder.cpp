#include "PictureDecoder.h"

#include "DadiveR3/ClassIds.h"
#include "PictureLending.h"

bool PictureDecoder::make(PipelineFactory* factory)
{
    decoder_ = factory->make<Ix_CodecStreamDecoder>(clsid::kCodecStreamDecoder);
    if (!decoder_)
        return false;
    decoder_->set_callback(&kept_);
    LendPicturesTo(decoder_.get(), this);
    return true;
}

int PictureDecoder::open_stream(int codec)
{
    return decoder_ ? decoder_->open_stream(0, 0, codec) : -1;
}

void PictureDecoder::feed(const QueuedPacket& packet, int frame_rate)
{
    const int frame_type = packet.info.frame_type;
    if (decoder_ && frame_type != kFrameAudio && frame_type != kFrameNoData)
        decoder_->input_data(frame_type, frame_rate, packet.data.data(), static_cast<int>(packet.data.size()),
                             packet.info.timestamp);
}

void PictureDecoder::release()
{
    decoder_.release();
}

void PictureDecoder::lent_picture_callback(const LentPicture& picture)
{
    const int number = ring_.store(picture);
    if (number > 0 && arrived_)
        arrived_(number, picture.info());
}
