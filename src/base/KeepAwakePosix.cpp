// The keep-awake on Linux: logind's inhibitor, held as the descriptor it hands out.
#include "base/KeepAwake.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/SystemBusPosix.h"

namespace systembus {

std::string Connection::Problem() const
{
    return m_status >= 0 ? std::string() : "no system bus: " + std::string(std::strerror(-m_status));
}

std::string ErrorText(const sd_bus_error& error, int status)
{
    if (error.message != nullptr && error.message[0] != '\0')
        return error.message;
    if (error.name != nullptr)
        return error.name;
    return std::strerror(status < 0 ? -status : status);
}

} // namespace systembus

KeepAwake::KeepAwake(const std::string& why)
{
    systembus::Connection bus;
    if (!bus.Get()) {
        m_problem = bus.Problem();
        return;
    }
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    int r = sd_bus_message_new_method_call(bus.Get(), &call, "org.freedesktop.login1", "/org/freedesktop/login1",
                                           "org.freedesktop.login1.Manager", "Inhibit");
    if (r >= 0)
        r = sd_bus_message_append(call, "ssss", "sleep:idle", "Skymont", why.c_str(), "block");
    if (r >= 0)
        r = sd_bus_call(bus.Get(), call, systembus::kCallTimeoutUs, &error, &reply);
    int fd = -1;
    if (r >= 0)
        r = sd_bus_message_read(reply, "h", &fd);
    if (r >= 0) {
        // The descriptor belongs to the reply: keep a copy of our own, never inherited by a
        // program started meanwhile (it would hold the inhibitor past the upload).
        m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (m_fd < 0)
            r = -errno;
    }
    if (r >= 0)
        m_held = true;
    else
        m_problem = "logind gave no inhibitor: " + systembus::ErrorText(error, r);
    sd_bus_error_free(&error);
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
}

KeepAwake::~KeepAwake()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
