// The scaler class: a facade over PictureScaler.
#pragma once

#include "Codec/Ix_CodecSwscale.h"
#include "DadiveR3/Cx_Object.h"
#include "PictureScaler.h"

class Cx_CodecSwscale : public Ix_CodecSwscale
{
    X_CLASS_BEGIN(Cx_CodecSwscale)
        X_INTERFACE(Ix_CodecSwscale)
    X_CLASS_END()

protected:
    Cx_CodecSwscale() = default;
    ~Cx_CodecSwscale() override = default;

public:
    int set_format(int src_code, int src_width, int src_height, int dst_code, int dst_width, int dst_height,
                   int flip) override
    {
        return scaler_.set_format(src_code, src_width, src_height, dst_code, dst_width, dst_height, flip);
    }
    int scale(const char* src, int, char* dst, int* dst_len) override { return scaler_.scale(src, dst, dst_len); }
    int scale_planes(const uint8_t* const planes[3], const int strides[3], char* dst, int* dst_len) override
    {
        return scaler_.scale_planes(planes, strides, dst, dst_len);
    }

private:
    PictureScaler scaler_;
};
