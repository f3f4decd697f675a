#pragma once
// The system bus as the Linux side of the core reaches it (sd-bus): logind and UPower.
#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>

namespace systembus {

// How long a call may wait for its answer: a service that hangs must not hold an upload up.
inline constexpr uint64_t kCallTimeoutUs = 5'000'000;

// One connection to the system bus, closed at the end. DBUS_SYSTEM_BUS_ADDRESS, when set, names
// the bus (sd-bus reads it), else the system's own socket.
class Connection {
public:
    Connection() { m_status = sd_bus_open_system(&m_bus); }
    ~Connection() { sd_bus_flush_close_unref(m_bus); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sd_bus* Get() const { return m_status >= 0 ? m_bus : nullptr; }
    // "no system bus: No such file or directory"
    std::string Problem() const;

private:
    sd_bus* m_bus = nullptr;
    int m_status = 0;
};

// An error as a message says it: the bus's own text, else the system's for `status`.
std::string ErrorText(const sd_bus_error& error, int status);

} // namespace systembus
