// The first-screen class: a facade over StreamFirstScreen.
#pragma once

#include "Codec/Ix_CodecStreamFirstScreen.h"
#include "DadiveR3/Cx_Object.h"
#include "StreamFirstScreen.h"

class Cx_CodecStreamFirstScreen : public Ix_CodecStreamFirstScreen
{
    X_CLASS_BEGIN(Cx_CodecStreamFirstScreen)
        X_INTERFACE(Ix_CodecStreamFirstScreen)
    X_CLASS_END()

protected:
    Cx_CodecStreamFirstScreen() = default;
    ~Cx_CodecStreamFirstScreen() override = default;

public:
    int open_stream(int, int, int) override { return first_screen_.open(); }
    int input_data(int, const char* data, int len, int64_t timestamp, int* got_key) override
    {
        return first_screen_.input_data(data, len, timestamp, got_key);
    }
    // The image is always a JPEG, whatever format names.
    int snap(const char*, int quality, char* out, int out_size, int* out_len) override
    {
        return first_screen_.snap(quality, 0, 0, out, out_size, out_len);
    }
    int snap_scaled(const char*, int quality, int width, int height, char* out, int out_size,
                    int* out_len) override
    {
        if (width <= 0 || height <= 0)
            return -1;
        return first_screen_.snap(quality, width, height, out, out_size, out_len);
    }
    int close_stream() override
    {
        first_screen_.close();
        return 0;
    }

private:
    StreamFirstScreen first_screen_;
};
