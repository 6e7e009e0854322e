// What both SDK stand-ins share: the configuration (read again at every login, so a test may
// change it between sessions), the login check, devices that have dropped off the network, and
// the call log tests read. The call log names every call with its arguments, never a password.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "SimConfig.h"

namespace devsim {

enum class LoginResult
{
    kOk,
    kNoDevice,      // nothing answers at the address and port (or it dropped off)
    kBadUser,       // no such user
    kBadPassword,
    kBusy,          // the device has no free session
};

class SimDevices
{
public:
    // `vendor`: the devices of the configuration this stand-in serves; `anchor`: any function
    // of the stand-in library (its folder holds the default configuration).
    SimDevices(const std::string& vendor, const void* anchor);

    // Reads the configuration again.
    void reload();

    // The device at address:port, or the reason why there is none.
    LoginResult login(const std::string& address, int port, const std::string& user, const std::string& password,
                      std::shared_ptr<const Device>* device);

    // The device stops answering for the rest of this process.
    void drop(const Device& device);
    bool dropped(const Device& device) const;

    void log(const std::string& line);

private:
    std::string vendor_;
    const void* anchor_;
    mutable std::mutex mutex_;
    std::shared_ptr<const Config> config_;
    std::set<std::string> dropped_;  // address:port
};

}  // namespace devsim
