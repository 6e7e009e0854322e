/*
 * Answers logins from the configured devices, remembers which have dropped off, and appends lines
 * to the call log. Each login reads the file again and swaps in a new configuration, while
 * sessions opened earlier keep the one they were given. One mutex guards the configuration pointer
 * and the dropped set; file access is done outside it.
 */
#include "SimDevices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace devsim {

namespace {

std::string Key(const std::string& address, int port)
{
    return address + ":" + std::to_string(port);
}

}  // namespace

SimDevices::SimDevices(const std::string& vendor, const void* anchor)
    : vendor_(vendor), anchor_(anchor), config_(std::make_shared<Config>())
{
}

void SimDevices::reload()
{
    auto config = std::make_shared<Config>();
    std::string error;
    const std::string path = ConfigPath(anchor_);
    if (!LoadConfig(path, config.get(), &error))
        std::fprintf(stderr, "device stand-in: %s\n", error.c_str());
    // Only the swap needs the lock. After a failed load the old configuration is replaced all the
    // same.
    std::lock_guard<std::mutex> lock(mutex_);
    config_ = config;
}

LoginResult SimDevices::login(const std::string& address, int port, const std::string& user,
                              const std::string& password, std::shared_ptr<const Device>* device)
{
    // reload() takes the mutex itself, so it has to run before the lock below.
    reload();
    std::lock_guard<std::mutex> lock(mutex_);
    if (dropped_.count(Key(address, port)))
        return LoginResult::kNoDevice;
    for (const Device& d : config_->devices)
    {
        if (d.vendor != vendor_ || d.address != address || d.port != port)
            continue;
        // The first entry with this vendor, address and port decides. User, password and busy are
        // checked in that order, so a busy device still reports a wrong password.
        if (d.user != user)
            return LoginResult::kBadUser;
        if (d.password != password)
            return LoginResult::kBadPassword;
        if (d.busy)
            return LoginResult::kBusy;
        *device = std::shared_ptr<const Device>(config_, &d);  // keeps the whole configuration alive
        return LoginResult::kOk;
    }
    return LoginResult::kNoDevice;
}

void SimDevices::drop(const Device& device)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Kept by address and port, not by object, so it also holds for the new Device a reload
    // creates.
    dropped_.insert(Key(device.address, device.port));
}

bool SimDevices::dropped(const Device& device) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_.count(Key(device.address, device.port)) != 0;
}

void SimDevices::log(const std::string& line)
{
    std::string path;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        path = config_->call_log;
    }
    if (path.empty())
        return;
    // Opened for each line, so a new log path takes effect at once; when it cannot be opened the
    // line is dropped.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const std::string text = line + "\n";
    // One write per line: lines of several processes never interleave.
    ssize_t rc = ::write(fd, text.data(), text.size());
    (void)rc;
    ::close(fd);
}

}  // namespace devsim
