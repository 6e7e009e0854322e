#include "FrameMemoryBudget.h"

#include "BridgeSettings.h"

FrameMemoryBudget* FrameMemoryBudget::instance()
{
    // Never destroyed: connection threads may still give memory back while the process ends.
    static FrameMemoryBudget* budget = new FrameMemoryBudget(BridgeSettings::FrameMemoryBytes());
    return budget;
}

bool FrameMemoryBudget::reserve(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes < 0 || bytes > limit_ - used_)
        return false;
    used_ += bytes;
    return true;
}

void FrameMemoryBudget::release(int64_t bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    used_ = bytes > used_ ? 0 : used_ - bytes;
}

int64_t FrameMemoryBudget::in_use()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

bool FrameMemoryShare::resize(int64_t bytes)
{
    if (!budget_ || bytes == held_)
        return true;
    if (bytes < held_)
    {
        budget_->release(held_ - bytes);
        held_ = bytes;
        return true;
    }
    if (!budget_->reserve(bytes - held_))
        return false;
    held_ = bytes;
    return true;
}
