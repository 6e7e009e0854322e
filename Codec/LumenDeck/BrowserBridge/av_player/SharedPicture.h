// A decoded I420 picture held by reference: its buffer stays as it is for as long as a holder
// keeps it, however many pictures arrive meanwhile (the ring then takes another buffer).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct SharedPicture
{
    std::shared_ptr<const std::vector<uint8_t>> buffer;
    uint64_t bytes = 0;  // width x height x 3 / 2, from the start of the buffer
    int width = 0;
    int height = 0;

    const uint8_t* data() const { return buffer ? buffer->data() : nullptr; }
    explicit operator bool() const { return static_cast<bool>(buffer); }
};
