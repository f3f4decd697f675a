#pragma once
// What the commands of skymont-cli share: one console on the terminal, the wire trace, the
// choices --antenna and --target, and the waits for the target.
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "base/Power.h"
#include "cli/Commands.h"
#include "cli/Terminal.h"
#include "console/SkymontDlg.h"
#include "link/SerialPort.h"
#include "link/WireTrace.h"

class UploadHistory;

namespace cli {

// A link that never opens: `info` identifies and loads a file exactly as TARGET FILE does, and the
// connect that follows the USB placement confirmation then fails without touching any device.
class RefusingLink : public CSerialPort {
public:
    int Open(const std::string&, int, int) override
    {
        m_lastOpenErrno = EPERM;
        return 0;
    }
};

// The link of one console when its wire is traced: the plain link, recorded into the trace file.
// Get() is null when nothing is traced, and the console then makes its own link as usual.
class TracedLink {
public:
    explicit TracedLink(WireTraceFile& trace)
    {
        if (trace.IsOpen()) {
            m_real = std::make_unique<CSerialPortPellor>();
            m_traced = std::make_unique<CTracingLink>(*m_real, trace);
        }
    }
    CSerialPort* Get() { return m_traced.get(); }

private:
    std::unique_ptr<CSerialPortPellor> m_real;
    std::unique_ptr<CTracingLink> m_traced;
};

// One console on the terminal, as the window would hold it.
struct Session {
    Session(Answering answering, const std::string& file, CSerialPort* link = nullptr,
            UploadHistory* history = nullptr, PortOutput* output = nullptr, PowerPolicy* power = nullptr)
        : prompt(answering, file, transcript, output), view(prompt, transcript, SystemClock())
    {
        env.clock = &SystemClock();
        env.prompt = &prompt;
        env.pump = &NoEventPump(); // nothing to dispatch on a terminal
        env.history = history;
        env.power = power;
        console = link ? std::make_unique<CSkymontDlg>(view, env, *link) : std::make_unique<CSkymontDlg>(view, env);
        console->OnInitDialog();
    }

    Transcript transcript;
    TerminalPrompt prompt;
    TerminalView view;
    Env env;
    std::unique_ptr<CSkymontDlg> console;
};

// The one limit on the waits for the target: it starts with the first wait (the port check or
// the device probe) and ends waitSeconds later.
class WaitLimit {
public:
    WaitLimit(Clock& clock, int seconds) : m_clock(clock), m_limitMs(static_cast<uint32_t>(seconds) * 1000u) {}
    bool Over()
    {
        const uint32_t now = m_clock.NowMs();
        if (!m_start)
            m_start = now;
        return ElapsedMs(*m_start, now) >= m_limitMs;
    }
    // The next wait starts the limit again (each processor of a package has its own).
    void Restart() { m_start.reset(); }

private:
    Clock& m_clock;
    uint32_t m_limitMs;
    std::optional<uint32_t> m_start;
};

// Opens the trace file when one was asked for (--trace FILE, else SKYMONT_TRACE). False, with the
// reason on standard error, when it cannot be written: the run then stops before any port is touched.
bool StartTrace(const UploadOptions& options, WireTraceFile& trace);
// Says why the trace ended early, when it did; the run's outcome stands either way.
void SayTraceStopped(WireTraceFile& trace);
// "COM7" style upper case.
std::string Upper(std::string text);
// The file kind as the console classifies it: "fw", "rom", "fwx", "fwp", "ilf" or "other".
const char* FileKindName(const std::string& path);
// The file selection identified an antenna type (and the program is not to quit).
bool Identified(CSkymontDlg& console);
// --antenna and --target, checked against what the file names before anything is opened, and
// given to the console where the file cannot say them. False with the reason when they
// contradict the file or name something the family does not have, or when a ROM file lacks them:
// without --antenna the console first selects it as TARGET FILE would, which reads it and refuses
// it in the console's words before anything is connected.
bool ApplyChoice(CSkymontDlg& console, const UploadOptions& o, std::string& why);
// The file selection left an image to upload.
bool Loaded(CSkymontDlg& console);
// Why the link would not open, and what to do about it.
std::string OpenFailureText(CSerialPort& link, int comNumber);
// Why the wait for the target ended: interrupted, or the limit.
std::string NoAnswerText(int waitSeconds);

} // namespace cli
