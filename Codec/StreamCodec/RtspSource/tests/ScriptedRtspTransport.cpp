#include "ScriptedRtspTransport.h"

void ScriptedRtspTransport::answer(const std::string& bytes, bool hang_up)
{
    answers_.push_back({bytes, hang_up});
}

void ScriptedRtspTransport::push(const std::string& bytes)
{
    wire_ += bytes;
}

std::vector<std::string> ScriptedRtspTransport::methods() const
{
    std::vector<std::string> out;
    for (const Request& r : requests_)
        out.push_back(r.text.substr(0, r.text.find(' ')));
    return out;
}

bool ScriptedRtspTransport::connect(const RtspAddress& address, int, std::string* error)
{
    connections_.push_back(address.host + ":" + std::to_string(address.port));
    if (!refusal_.empty())
    {
        *error = refusal_;
        return false;
    }
    connected_ = true;
    return true;
}

bool ScriptedRtspTransport::send(const std::string& bytes, int, std::string* error)
{
    if (!connected_)
    {
        *error = "not connected";
        return false;
    }
    requests_.push_back({bytes, clock_ms_ ? *clock_ms_ : 0});
    if (!answers_.empty())
    {
        wire_ += answers_.front().bytes;
        closing_ = closing_ || answers_.front().hang_up;
        answers_.pop_front();
    }
    return true;
}

bool ScriptedRtspTransport::receive(int wait_ms, RtspInput* input, std::string* error)
{
    if (!connected_)
    {
        *error = "not connected";
        return false;
    }
    if (wire_.empty())
    {
        if (closing_)
        {
            *error = "the server closed the connection";
            return false;
        }
        if (clock_ms_ && wait_ms > 0)
            *clock_ms_ += static_cast<uint64_t>(wait_ms);
        return true;
    }
    const size_t n = read_size_ > 0 && read_size_ < wire_.size() ? read_size_ : wire_.size();
    input->append(reinterpret_cast<const uint8_t*>(wire_.data()), n);
    wire_.erase(0, n);
    return true;
}

void ScriptedRtspTransport::disconnect()
{
    // What the server had sent goes with the connection; what was pushed (or a hang-up) before
    // the first one is for that one.
    if (connected_)
    {
        wire_.clear();
        closing_ = false;
    }
    connected_ = false;
}
