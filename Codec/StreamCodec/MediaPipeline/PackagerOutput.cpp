#include "PackagerOutput.h"

#include <cstring>

void PackagerOutput::begin(char* out, int capacity)
{
    out_ = capacity > 0 ? out : nullptr;
    capacity_ = out_ ? capacity : 0;
    count_ = 0;
    call_bytes_ = 0;
    overflow_ = false;
}

void PackagerOutput::write(const uint8_t* data, int n)
{
    if (n <= 0)
        return;
    call_bytes_ += n;
    if (out_ && !overflow_)
    {
        if (n <= capacity_ - count_)
        {
            std::memcpy(out_ + count_, data, static_cast<size_t>(n));
            count_ += n;
        }
        else
        {
            overflow_ = true;
        }
    }
    if (sink_)
    {
        FrameInfo info;
        std::memset(&info, 0, sizeof(info));
        sink_->realdata_callback(kSinkKindPackaged, reinterpret_cast<const char*>(data), n, &info);
    }
}

int PackagerOutput::end()
{
    const int placed = overflow_ ? -1 : count_;
    out_ = nullptr;
    count_ = 0;
    overflow_ = false;
    return placed;
}
