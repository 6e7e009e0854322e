// Fuzz target: the stream decoder fed arbitrary bytes, split into access units as a source
// delivers them. The first byte chooses the codec (H.264, H.265, MPEG-4 Part 2) and whether the
// pictures are lent to a sink that keeps the last few or packed into borrowed planes; every
// picture's planes are read whole.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "MediaFuzzInput.h"
#include "StreamDecoder.h"
#include "Utils/StreamRecords.h"

namespace {

// Sums every byte of a packed picture, so that a plane shorter than it claims is read past.
uint64_t Sum(const uint8_t* bytes, size_t n)
{
    uint64_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        sum += bytes[i];
    return sum;
}

class KeepingSink : public ILentPictureSink
{
public:
    void lent_picture_callback(const LentPicture& picture) override
    {
        if (!picture || picture.width() <= 0 || picture.height() <= 0)
            abort();
        packed_.resize(static_cast<size_t>(picture.packed_bytes()));
        picture.pack_into(packed_.data());
        sum_ += Sum(packed_.data(), packed_.size());
        kept_.push_back(picture);
        if (kept_.size() > 6)
            kept_.erase(kept_.begin());
    }

private:
    std::vector<LentPicture> kept_;
    std::vector<uint8_t> packed_;
    uint64_t sum_ = 0;
};

class BorrowingSink : public ICodecSink
{
public:
    int decframe_callback(PicturePlanes* planes, PictureInfo* info) override
    {
        if (!planes || !info || !planes->y || info->width <= 0 || info->height <= 0)
            abort();
        const size_t luma = static_cast<size_t>(info->width) * static_cast<size_t>(info->height);
        if (planes->u != planes->y + luma || planes->v != planes->u + luma / 4)
            abort();
        sum_ += Sum(planes->y, luma * 3 / 2);
        return 0;
    }

private:
    uint64_t sum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    const ElementaryCodec codecs[3] = {ElementaryCodec::kH264, ElementaryCodec::kHevc, ElementaryCodec::kMpeg4};
    const int wire[3] = {kWireCodecH264, kWireCodecHevc, kWireCodecMpeg4Old};
    const int which = (mode & 3) % 3;
    std::vector<AccessUnit> units = UnitsAfterModeByte(data, size, codecs[which], 16);

    KeepingSink keeping;
    BorrowingSink borrowing;
    StreamDecoder decoder;
    decoder.set_sink(&borrowing);
    if (mode & 4)
        decoder.set_lent_sink(&keeping);
    if (decoder.open(wire[which]) != 0)
        return 0;
    for (const AccessUnit& u : units)
    {
        const int rc = decoder.decode(u.key ? 1 : 2, reinterpret_cast<const char*>(u.bytes.data()),
                                      static_cast<int>(u.bytes.size()), 0);
        if (rc != 0 && rc != -1)
            abort();
    }
    decoder.close();
    return 0;
}
