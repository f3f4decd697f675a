#pragma once
#include <string>
#include <vector>

// Keeps the computer from going to sleep for as long as it lives: on Linux a "block" inhibitor
// for "sleep:idle" taken from logind over the system bus (DBUS_SYSTEM_BUS_ADDRESS when set, so
// that a test can give a bus of its own); on Windows the thread's execution state
// (ES_SYSTEM_REQUIRED), which is why one KeepAwake is made and ended on the same thread.
// Where none can be taken the computer may sleep as before; Problem() then says why, and nothing
// else changes: an upload goes on without it.
class KeepAwake {
public:
    // `why` is what the system shows as the reason, e.g. "Writing firmware into the ACU on COM7".
    explicit KeepAwake(const std::string& why);
    ~KeepAwake(); // lets the computer sleep again
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    bool Held() const { return m_held; }
    // Why it is not held, in words for a message ("no system bus: ..."); empty while held.
    const std::string& Problem() const { return m_problem; }

private:
    bool m_held = false;
    int m_fd = -1; // Linux: the inhibitor's descriptor; the inhibitor ends when it is closed
    std::string m_problem;
};

// The reason the system shows while an upload writes on these ports (n of COMn):
// "Writing firmware into the ACU on COM7", "... into the ACUs on COM7, COM8".
std::string KeepAwakeReason(const std::vector<int>& comNumbers);
