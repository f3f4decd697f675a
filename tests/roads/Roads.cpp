#include "Roads.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <limits>
#include <map>
#include <string>

#include "base/UploadHistory.h"
#include "console/SkymontDlg.h"
#include "console/TargetProcessors.h"
#include "image/Scramble.h"
#include "base/AntennaCatalogue.h"
#include "library/EEPROMLoader.h"
#include "link/SerialPort.h"
#include "sim/AcuModel.h"
#include "support/Recorders.h"
#include "support/RecordingView.h"
#include "support/VirtualClock.h"
#include "upload/Loader.h"

namespace roads {

namespace {

constexpr size_t kMaxSteps = 1024; // the largest image's 515 requests and more

// The bytes a wrong answer is drawn from (param modulo their count): every reply byte of the
// protocols, then noise. A step never answers with a byte that answers its own request; it takes
// the next one of the list instead.
constexpr uint8_t kWrongBytes[] = {0xAB, 0xBB, 0xE0, 0xE1, 0xE2, 0xE3, 0xE5, 0xE6, 0xE7, 0xE8, 0x30, 0x00, 0x55, 0xFF, 0xE4};
constexpr uint8_t kWrongNoise = 12; // 0x55

// Every byte the tool takes for a success of some request.
bool SuccessLike(uint8_t b)
{
    return b == 0xAB || b == 0xBB || b == 0xE0 || b == 0xE3 || b == 0xE6;
}

bool ConsoleSuccess(uint8_t code)
{
    return code == result::kWritten || code == library::kWritten || code == result::kEepromErased;
}

// What one request is, from the bytes the tool wrote.
struct RequestKind {
    uint32_t windowMs;              // the tool's reply window for it
    std::vector<uint8_t> answers;   // the bytes that answer it successfully
};

// The link the loaders talk to: the device model behind a fault plan. Bytes the device sends
// reach the tool in the order of the time they arrive; a one-byte Read waits at most twice its
// timeout and ReadByteWithin its time, both on the virtual clock.
class PlannedLink : public CSerialPort {
public:
    PlannedLink(VirtualClock& clock, sim::AcuModel& model, const Plan& plan, uint32_t blockWindowMs,
                uint32_t eraseWindowMs)
        : m_clock(clock), m_model(model), m_plan(plan), m_blockWindowMs(blockWindowMs), m_eraseWindowMs(eraseWindowMs)
    {
    }

    int Open(const std::string&, int, int readTimeoutMs) override
    {
        if (m_open || m_gone)
            return 0;
        m_open = true;
        m_readTimeout = readTimeoutMs;
        return 1;
    }
    int SetTimeouts(int readTimeoutMs) override
    {
        m_readTimeout = readTimeoutMs;
        return m_open ? 1 : 0;
    }
    int Purge() override
    {
        if (!m_open)
            return 0;
        m_rx.erase(m_rx.begin(), m_rx.upper_bound(m_clock.NowMs()));
        return 1;
    }
    int Close() override
    {
        m_open = false;
        m_rx.clear();
        return 1;
    }
    int GetTimeout() override { return m_readTimeout; }

    int Write(const uint8_t* data, int length) override
    {
        if (!m_open || length <= 0)
            return 0;
        const size_t index = writeTimes.size();
        if (onWrite)
            onWrite(index, data, length);
        const Step step = index < m_plan.steps.size() ? m_plan.steps[index] : Step{};
        writeTimes.push_back(m_clock.NowMs());
        const bool inTime = step.act == Act::Answer || step.act == Act::NoiseBefore || step.act == Act::NoiseAfter ||
                            (step.act == Act::Delay && step.param <= 32);
        benign = benign && inTime;
        if (step.act == Act::PortGone) {
            m_gone = true;
            Close();
            return 0;
        }
        if (step.act == Act::WriteError)
            return 0; // the tool knows: an answer taken for this request is its own fault
        // An answer still on its way when the next request goes out is what the protocol cannot
        // tell from that request's answer. One that has already arrived is not: the tool can drop
        // it before it writes.
        for (const auto& [due, rx] : m_rx)
            if (SuccessLike(rx.byte) && due > m_clock.NowMs() && !stale) {
                stale = true;
                staleFrom = rx.request;
            }

        const RequestKind kind = KindOf(data, length);
        size_t taken = static_cast<size_t>(length);
        if (step.act == Act::Partial) {
            // Nothing, the first byte, half, all but the last: never the whole request.
            const size_t wanted[4] = {0, 1, taken / 2, taken - 1};
            taken = std::min(wanted[step.param % 4], taken - 1);
        }
        if (step.act == Act::Partial && length == 2 && taken == 1)
            firstByteOnly = true;
        const sim::Micros now = sim::Micros{m_clock.NowMs()} * 1000;
        m_model.Feed(data, taken, now);
        m_model.Tick(now);
        const std::vector<uint8_t> answer = m_model.TakeReplies(std::numeric_limits<sim::Micros>::max());

        const uint32_t later = kind.windowMs * step.param / 64;
        switch (step.act) {
        case Act::Answer:
        case Act::Partial:
            Queue(answer, 0);
            break;
        case Act::Delay:
            Queue(answer, later);
            break;
        case Act::Twice:
            Queue(answer, 0);
            Queue(answer, later);
            break;
        case Act::WrongByte:
            Queue({WrongByte(step.param, kind, answer)}, 0);
            break;
        case Act::Silent:
            break;
        case Act::NoiseBefore:
            Queue(Noise(step.param), 0);
            Queue(answer, 0);
            break;
        case Act::NoiseAfter:
            Queue(answer, 0);
            Queue(Noise(step.param), 0);
            break;
        default:
            break;
        }
        return 1;
    }

    int Read(uint8_t* buffer, int length) override
    {
        if (!m_open)
            return 0;
        const uint32_t deadline = m_clock.NowMs() + static_cast<uint32_t>(m_readTimeout * length + m_readTimeout);
        int got = 0;
        while (got < length && !m_rx.empty() && m_rx.begin()->first <= deadline) {
            m_clock.now = std::max(m_clock.now, m_rx.begin()->first);
            buffer[got++] = m_rx.begin()->second.byte;
            m_rx.erase(m_rx.begin());
        }
        if (got == length)
            return 1;
        m_clock.now = deadline;
        return 0;
    }

    int ReadByteWithin(uint8_t* byte, int waitMs) override
    {
        if (!m_open)
            return 0;
        const uint32_t deadline = m_clock.NowMs() + static_cast<uint32_t>(std::max(waitMs, 0));
        if (!m_rx.empty() && m_rx.begin()->first <= deadline) {
            m_clock.now = std::max(m_clock.now, m_rx.begin()->first);
            *byte = m_rx.begin()->second.byte;
            m_rx.erase(m_rx.begin());
            return 1;
        }
        m_clock.now = deadline;
        return 0;
    }

    std::vector<uint32_t> writeTimes; // of every write the tool tried, in order
    std::function<void(size_t, const uint8_t*, int)> onWrite; // told of each write as it begins
    bool stale = false;  // a byte that answers some request was still on its way when the tool
                         // sent a later request ...
    size_t staleFrom = 0; // ... the first such byte's request
    bool firstByteOnly = false; // only the first byte of a two-byte request reached the device
    bool benign = true;  // the device answered every request in time (at most half its window
                         // late, noise that names no request around it) and the line held

private:
    RequestKind KindOf(const uint8_t* data, int length) const
    {
        if (length == sim::AcuModel::kBlockPacketBytes)
            return {m_blockWindowMs, {0xE0}};
        if (length == sim::AcuModel::kPagePacketBytes)
            return {200, {0xE3}};
        if (length == 2)
            return {60, {0xAB, 0xBB}};
        if ((data[0] & 0x0F) == 0x0D)
            return {m_eraseWindowMs, {0xE6}};
        return {60, {0xAB}};
    }

    // Another request's reply, a failure reply, or noise; never a byte that answers this request.
    static uint8_t WrongByte(uint8_t param, const RequestKind& kind, const std::vector<uint8_t>& answer)
    {
        constexpr size_t n = sizeof kWrongBytes;
        for (size_t k = 0; k < n; ++k) {
            const uint8_t b = kWrongBytes[(param + k) % n];
            const bool answers = std::find(kind.answers.begin(), kind.answers.end(), b) != kind.answers.end();
            const bool same = std::find(answer.begin(), answer.end(), b) != answer.end();
            if (!answers && !same)
                return b;
        }
        return 0x55;
    }

    // 1-4 bytes below 0x80: no request takes any of them for an answer.
    static std::vector<uint8_t> Noise(uint8_t param)
    {
        std::vector<uint8_t> bytes;
        for (int i = 0; i <= param % 4; ++i)
            bytes.push_back(static_cast<uint8_t>((param * 37 + i * 101 + 11) & 0x7F));
        return bytes;
    }

    void Queue(const std::vector<uint8_t>& bytes, uint32_t delayMs)
    {
        const uint32_t due = m_clock.NowMs() + delayMs;
        for (uint8_t b : bytes)
            m_rx.emplace(due, Rx{b, writeTimes.size() - 1});
    }

    VirtualClock& m_clock;
    sim::AcuModel& m_model;
    const Plan& m_plan;
    uint32_t m_blockWindowMs;
    uint32_t m_eraseWindowMs;
    struct Rx {
        uint8_t byte;
        size_t request; // the request whose step sent it
    };
    std::multimap<uint32_t, Rx> m_rx; // arrival time -> byte, in arrival order
    bool m_open = false;
    bool m_gone = false;
};

uint64_t SplitMix(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

Act ActOf(uint8_t byte)
{
    static const Act kActs[16] = {Act::Answer,    Act::Answer,      Act::Answer,     Act::Answer,
                                  Act::Answer,    Act::Answer,      Act::Delay,      Act::Delay,
                                  Act::Twice,     Act::WrongByte,   Act::Silent,     Act::NoiseBefore,
                                  Act::NoiseAfter, Act::Partial,    Act::WriteError, Act::PortGone};
    return kActs[byte % 16];
}

uint8_t ByteOf(Act act)
{
    switch (act) {
    case Act::Answer: return 0;
    case Act::Delay: return 6;
    case Act::Twice: return 8;
    case Act::WrongByte: return 9;
    case Act::Silent: return 10;
    case Act::NoiseBefore: return 11;
    case Act::NoiseAfter: return 12;
    case Act::Partial: return 13;
    case Act::WriteError: return 14;
    case Act::PortGone: return 15;
    }
    return 0;
}

const char* ActName(Act act)
{
    switch (act) {
    case Act::Answer: return "answer";
    case Act::Delay: return "delay";
    case Act::Twice: return "twice";
    case Act::WrongByte: return "wrong";
    case Act::Silent: return "silent";
    case Act::NoiseBefore: return "noise-before";
    case Act::NoiseAfter: return "noise-after";
    case Act::Partial: return "partial";
    case Act::WriteError: return "write-error";
    case Act::PortGone: return "port-gone";
    }
    return "?";
}

// The accepted block or page numbers in the order the device took them, from its trace.
std::vector<int> Accepted(const std::vector<std::string>& trace, bool pages)
{
    std::vector<int> numbers;
    for (const std::string& line : trace) {
        if (pages) {
            if (line.rfind("page ", 0) != 0 || line.size() < 2 || line.compare(line.size() - 2, 2, "E3") != 0)
                continue;
            const size_t at = line.find('@');
            numbers.push_back(std::stoi(line.substr(at + 1, 4), nullptr, 16) / sim::AcuModel::kPageBytes);
        } else {
            // A block 0 of all 0xFF is marked as a probe, and stored all the same.
            if (line.rfind("block ", 0) != 0 || line.compare(line.size() - 2, 2, "E0") != 0)
                continue;
            const size_t at = line.find('#');
            numbers.push_back(std::stoi(line.substr(at + 1)));
        }
    }
    return numbers;
}

// True when every number 0..count-1 was taken, and each for the last time after the one before.
bool AllInOrder(const std::vector<int>& accepted, int count, std::string& why)
{
    std::vector<int> last(static_cast<size_t>(count), -1);
    for (size_t i = 0; i < accepted.size(); ++i)
        if (accepted[i] >= 0 && accepted[i] < count)
            last[static_cast<size_t>(accepted[i])] = static_cast<int>(i);
    for (int n = 0; n < count; ++n) {
        if (last[static_cast<size_t>(n)] < 0) {
            why = "number " + std::to_string(n) + " never stored";
            return false;
        }
        if (n > 0 && last[static_cast<size_t>(n)] < last[static_cast<size_t>(n - 1)]) {
            why = "number " + std::to_string(n) + " stored before number " + std::to_string(n - 1);
            return false;
        }
    }
    return true;
}

// Identify road, DN Port: this bit of the variant asks for the J4/J7 port check's identification
// (processor 2 by the PC Port's pair) instead of an L4 processor's.
constexpr uint8_t kJ4PortCheck = 0x10;

struct Transfer {
    int family;
    bool newBootloader;
    int targets;
    uint32_t windowMs;
    uint32_t perPacketMs; // longest time one packet can take: pause, window and drain, pauses after
    uint32_t eraseMs;     // longest erase
    uint8_t fill;
};

// Whether the device confirmed an erase after the last block it took, from the road's trace.
bool ErasedAfterLastBlock(const std::vector<std::string>& trace)
{
    bool erased = false;
    for (const std::string& line : trace) {
        if (line.rfind("block ", 0) == 0 && line.find("-> E0") != std::string::npos)
            erased = false;
        if (line.rfind("erase ", 0) == 0 && line.find("-> E6") != std::string::npos)
            erased = true;
    }
    return erased;
}

Transfer TransferOf(Road road)
{
    switch (road) {
    case Road::R7Transfer: return {0, false, 2, 500, 1002 + 20, 400, 0xFF};
    case Road::R7XTransfer: return {0, true, 2, 200, 402, 1122, 0x00};
    case Road::AntJTransfer: return {2, false, 3, 500, 1002 + 500 + 20, 400, 0xFF};
    case Road::AntLTransfer: return {3, false, 3, 500, 10 + 1002 + 1000, 400, 0xFF};
    default: return {5, true, 5, 500, 1002 + 500 + 20, 400, 0x00};
    }
}

int ImageLength(const Plan& plan)
{
    return plan.size == kLargestImage ? kImageCapacity : 1 + plan.size * 4;
}

// The same plan with the next variant: for an image that differs from the plan's own.
Plan NextVariant(const Plan& plan)
{
    Plan next = plan;
    next.variant = static_cast<uint8_t>(plan.variant + 1);
    return next;
}

std::string ImageOf(const Plan& plan, int length)
{
    std::string image;
    for (int i = 0; i < length; ++i)
        image.push_back(static_cast<char>((i * 13 + plan.variant * 7 + (i >> 8) * 3 + (i >> 16) * 101) & 0xFF));
    return image;
}

struct Judge {
    Verdict verdict;
    PlannedLink* link = nullptr;
    const Plan* plan = nullptr;

    // A success with something missing: a protocol limit when a stale answer can explain it. Its
    // class is that of the step whose answer was still on its way.
    void FalseSuccess(const std::string& why)
    {
        if (verdict.outcome == Outcome::Finding)
            return;
        verdict.outcome = link->stale ? Outcome::ProtocolLimit : Outcome::Finding;
        verdict.what = "reported success, but " + why;
        if (link->stale) {
            const Step step = link->staleFrom < plan->steps.size() ? plan->steps[link->staleFrom] : Step{};
            verdict.limitClass = "answer taken for a later request: " + ClassName(step);
        }
    }
    void Limit(const std::string& limitClass, const std::string& why)
    {
        verdict.outcome = Outcome::ProtocolLimit;
        verdict.what = why;
        verdict.limitClass = limitClass;
    }
    void Fault(const std::string& why)
    {
        verdict.outcome = Outcome::Finding;
        verdict.what = why;
    }
};

// The package road's processors in the plan's order: (port, processor index).
constexpr std::pair<int, int> kPackageProcessors[3] = {{1, 0}, {0, 1}, {0, 0}};

// Keeps the history lines of a run.
struct KeptLines : UploadHistory {
    std::vector<UploadRecord> lines;
    std::optional<std::string> Append(const UploadRecord& record) override
    {
        lines.push_back(record);
        return std::nullopt;
    }
};

// A package of GYRO (DN Port), PCU and MAIN (PC Port), each with an FW/A and an FW/X image (the
// PCU's FW/X left out by bit 3 of the variant), run by the console's run engine as the window and
// the command line run it. The oracle reads the device: a step reported written holds exactly its
// entry's image for the bootloader it has; nothing reaches a processor after the first step that
// was not written; no erase goes out (a package entry asks for none); the history has one true
// line per step the run attempted.
void RunPackage(const Plan& plan, VirtualClock& clock, sim::AcuModel& model, PlannedLink& link, Judge& judge)
{
    Verdict& v = judge.verdict;
    const int length = 301 + (plan.size % 64) * 4; // two blocks or more
    PackagePlan pkg;
    pkg.file = "L80_241201.fwp";
    pkg.sha256 = "0123";
    pkg.header.antenna = "L80";
    pkg.header.structure = 130;
    pkg.header.version = 3;
    pkg.antennaType = 3;
    for (int i = 0; i < 3; ++i) {
        PlanStep step;
        step.port = kPackageProcessors[i].first;
        step.config = kPackageProcessors[i].second;
        step.token = targets::kTokens[step.port][step.config];
        step.name = targets::Name(3, step.port, step.config, 0);
        for (int kind = 0; kind < 2; ++kind) {
            if (kind == 1 && step.port == 0 && step.config == 1 && (plan.variant & 8))
                continue;
            Plan seed = plan;
            seed.variant = static_cast<uint8_t>(plan.variant + 17 * i + 5 * kind + 1);
            PlanImage& image = step.images[kind];
            image.present = true;
            image.plain = ImageOf(seed, length);
            image.length = length;
            image.checksum = ByteSum16(image.plain);
            image.version = 1.0f + static_cast<float>(i);
        }
        pkg.steps.push_back(step);
    }

    RecordingPrompt prompt;
    RecordingView view(clock);
    view.portCheckTicks = 6;
    for (int q = 0; q <= plan.cancelQuestion; ++q)
        view.placementAnswers.push_back(q == plan.cancelQuestion ? DialogButton::Cancel : DialogButton::Ok);
    KeptLines history;
    Env env;
    env.clock = &clock;
    env.prompt = &prompt;
    env.history = &history;
    CSkymontDlg console(view, env, link);
    console.OnInitDialog();
    console.m_nDdxAntennaType = 3;
    console.m_plan = pkg;
    console.m_nPlanChoice = plan::kAllSteps;
    console.m_nPlanWaitMs = 4000;
    int eraseRequests = 0;
    link.onWrite = [&](size_t index, const uint8_t* data, int length) {
        if (static_cast<int>(index) == plan.stopAt)
            console.RequestStopAfterStep();
        eraseRequests += length == 1 && (data[0] & 0x0F) == 0x0D ? 1 : 0;
    };
    const CSkymontDlg::PlanOutcome out = console.RunPlan();
    link.onWrite = nullptr;
    v.success = out.AllWritten();
    v.result = 0;
    for (const auto& o : out.outcomes)
        v.result += o.state == CSkymontDlg::StepOutcome::Written ? 1 : 0;
    // Each step: the placement question, the port check's ticks, the wait, three generation probes
    // and the transfer of two blocks or more, with every pause and window.
    const int blocks = length / 256 + 1;
    v.boundMs = 3 * (6 * 2000 + 4000 + 200 + 3 * (1512 + 20) + static_cast<uint32_t>(blocks + 1) / 2 * 22 * 2012 + 1122 + 2000);

    const auto& images = model.ProcessorImages();
    bool ended = false; // a step before was not written
    size_t line = 0;
    for (size_t i = 0; i < out.outcomes.size(); ++i) {
        const PlanStep& step = pkg.steps[i];
        const CSkymontDlg::StepOutcome& o = out.outcomes[i];
        const auto held = images.find({step.port, step.config});
        const std::string where = "step " + std::to_string(i + 1) + " (" + step.token + ")";
        if (ended) {
            if (held != images.end())
                judge.Fault(where + " took blocks after an earlier step was not written");
            if (o.state != CSkymontDlg::StepOutcome::NotAttempted)
                judge.Fault(where + " was attempted after an earlier step was not written");
            continue;
        }
        if (o.state == CSkymontDlg::StepOutcome::Written) {
            const bool newer = model.NewBootloaderAt(step.port, step.config);
            const std::string& expected = step.images[newer ? 1 : 0].plain;
            if (!step.images[newer ? 1 : 0].present)
                judge.FalseSuccess(where + " reported written though the package has no image for its bootloader");
            else if (held == images.end() || held->second.bytes.size() < expected.size() ||
                     !std::equal(expected.begin(), expected.end(), held->second.bytes.begin(),
                                 [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }))
                judge.FalseSuccess(where + " reported written, but the device does not hold its entry's image");
        } else {
            ended = true;
        }
        if (o.state == CSkymontDlg::StepOutcome::NotAttempted) {
            if (held != images.end())
                judge.Fault(where + " took blocks though the run did not attempt it");
            continue;
        }
        // One line per attempted step, saying what happened to it.
        if (line >= history.lines.size()) {
            judge.Fault(where + " left no history line");
            continue;
        }
        const UploadRecord& r = history.lines[line++];
        if (r.runStep != static_cast<int>(i) + 1 || r.success != (o.state == CSkymontDlg::StepOutcome::Written) ||
            r.stopped != (o.state == CSkymontDlg::StepOutcome::Stopped))
            judge.Fault(where + "'s history line does not say what happened to it: step " + std::to_string(r.runStep) +
                        (r.success ? ", written" : ", not written") + (r.stopped ? ", stopped" : ""));
    }
    if (line != history.lines.size())
        judge.Fault(std::to_string(history.lines.size()) + " history lines for " + std::to_string(line) +
                    " attempted steps");
    if (eraseRequests != 0)
        judge.Fault("the tool sent an erase request; no entry asked for one");
    const bool engineer = plan.stopAt >= 0 || plan.cancelQuestion >= 0;
    const bool pcuMissing = (plan.variant & 8) && (plan.variant & 2);
    if (link.benign && !engineer && !pcuMissing && !v.success)
        judge.Fault("not every step was written though the device answered everything in time");
    if (pcuMissing && v.result > 1)
        judge.Fault("the run went past the PCU, for whose bootloader the package has no image");
}

} // namespace

std::vector<Plan> EngineerFaults(const Plan& setting, uint32_t requests)
{
    std::vector<Plan> plans;
    if (setting.road != Road::Package)
        return plans;
    for (uint32_t at = 0; at < requests; ++at) {
        Plan stop = setting;
        stop.stopAt = static_cast<int>(at);
        plans.push_back(stop);
    }
    for (int question = 0; question < 2; ++question) {
        Plan cancel = setting;
        cancel.cancelQuestion = question;
        plans.push_back(cancel);
    }
    return plans;
}

const std::vector<StepClass>& FaultClasses()
{
    static const std::vector<StepClass> classes = [] {
        std::vector<StepClass> c = {
            {"delay/at-once", Act::Delay, 0, 0, 0},
            {"delay/inside-window", Act::Delay, 1, 63, 32},
            {"delay/just-outside", Act::Delay, 64, 71, 68},
            {"delay/inside-drain", Act::Delay, 72, 135, 96},
            {"delay/after-drain", Act::Delay, 136, 255, 160},
            {"twice/at-once", Act::Twice, 0, 0, 0},
            {"twice/inside-window", Act::Twice, 1, 63, 32},
            {"twice/just-outside", Act::Twice, 64, 71, 68},
            {"twice/inside-drain", Act::Twice, 72, 135, 96},
            {"twice/after-drain", Act::Twice, 136, 255, 160},
        };
        // One class per reply byte of the protocols, and one for noise.
        static const char* const kWrongNames[] = {"wrong/AB", "wrong/BB", "wrong/E0", "wrong/E1", "wrong/E2",
                                                  "wrong/E3", "wrong/E5", "wrong/E6", "wrong/E7", "wrong/E8"};
        for (uint8_t i = 0; i < 10; ++i)
            c.push_back({kWrongNames[i], Act::WrongByte, i, i, i});
        c.push_back({"wrong/E4", Act::WrongByte, 14, 14, 14});
        c.push_back({"wrong/noise", Act::WrongByte, kWrongNoise, kWrongNoise, kWrongNoise});
        c.push_back({"partial/nothing", Act::Partial, 0, 0, 0});
        c.push_back({"partial/first-byte", Act::Partial, 1, 1, 1});
        c.push_back({"partial/half", Act::Partial, 2, 2, 2});
        c.push_back({"partial/all-but-last", Act::Partial, 3, 3, 3});
        c.push_back({"noise-before", Act::NoiseBefore, 0, 255, 1});
        c.push_back({"noise-after", Act::NoiseAfter, 0, 255, 1});
        c.push_back({"silent", Act::Silent, 0, 255, 0});
        c.push_back({"write-error", Act::WriteError, 0, 255, 0});
        c.push_back({"port-gone", Act::PortGone, 0, 255, 0});
        return c;
    }();
    return classes;
}

std::string ClassName(const Step& step)
{
    if (step.act == Act::Answer)
        return "answer";
    uint8_t key = step.param;
    if (step.act == Act::WrongByte)
        key = static_cast<uint8_t>(step.param % sizeof kWrongBytes);
    else if (step.act == Act::Partial)
        key = static_cast<uint8_t>(step.param % 4);
    for (const StepClass& c : FaultClasses())
        if (c.act == step.act && key >= c.lo && key <= c.hi)
            return c.name;
    return "wrong/noise"; // the other noise bytes of the wrong-byte list
}

const char* RoadName(Road road)
{
    switch (road) {
    case Road::R7Transfer: return "r7-transfer";
    case Road::R7XTransfer: return "r7x-transfer";
    case Road::AntJTransfer: return "antj-transfer";
    case Road::AntLTransfer: return "antl-transfer";
    case Road::RoutedTransfer: return "routed-transfer";
    case Road::R7XProbe: return "r7x-probe";
    case Road::AntLProbe: return "antl-probe";
    case Road::Handshake: return "handshake";
    case Road::WakeUp: return "wake-up";
    case Road::Identify: return "identify";
    case Road::Library: return "library";
    case Road::Execute: return "execute";
    case Road::Console: return "console";
    case Road::Package: return "package";
    case Road::Count: break;
    }
    return "?";
}

const char* OutcomeName(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Held: return "held";
    case Outcome::ProtocolLimit: return "protocol limit";
    case Outcome::Finding: return "FINDING";
    }
    return "?";
}

Plan Decode(const uint8_t* data, size_t size)
{
    Plan plan;
    auto at = [&](size_t i) -> uint8_t { return i < size ? data[i] : 0; };
    plan.road = static_cast<Road>(at(0) % static_cast<uint8_t>(Road::Count));
    plan.variant = at(1);
    plan.size = at(2);
    plan.erase = (at(3) & 1) != 0;
    plan.port = (at(3) >> 1) & 1;
    for (size_t i = 4; i + 1 < size && plan.steps.size() < kMaxSteps; i += 2)
        plan.steps.push_back({ActOf(data[i]), data[i + 1]});
    return plan;
}

std::vector<uint8_t> Encode(const Plan& plan)
{
    std::vector<uint8_t> bytes{static_cast<uint8_t>(plan.road), plan.variant, plan.size,
                               static_cast<uint8_t>((plan.erase ? 1 : 0) | (plan.port & 1) << 1)};
    for (const Step& step : plan.steps) {
        bytes.push_back(ByteOf(step.act));
        bytes.push_back(step.param);
    }
    return bytes;
}

Plan Draw(Road road, uint64_t seed)
{
    uint64_t state = seed * 0x2545F4914F6CDD1DULL + static_cast<uint64_t>(road);
    Plan plan;
    plan.road = road;
    plan.variant = static_cast<uint8_t>(SplitMix(state));
    plan.size = static_cast<uint8_t>(SplitMix(state));
    const uint64_t flags = SplitMix(state);
    plan.erase = flags % 2 == 0;
    plan.port = static_cast<uint8_t>((flags >> 1) & 1);
    const size_t steps = SplitMix(state) % 16;
    // A fault class drawn evenly (the port going away rarely: it ends the road), then a parameter
    // anywhere in that class.
    const std::vector<StepClass>& classes = FaultClasses();
    for (size_t i = 0; i < steps; ++i) {
        const uint64_t r = SplitMix(state);
        Step step;
        if (r % 100 >= 45) {
            const StepClass& c = classes[(r >> 16) % (classes.size() - 1)];
            const StepClass& gone = classes.back();
            const StepClass& drawn = (r >> 8) % 60 == 0 ? gone : c;
            step = {drawn.act, static_cast<uint8_t>(drawn.lo + (r >> 32) % (drawn.hi - drawn.lo + 1u))};
        }
        plan.steps.push_back(step);
    }
    return plan;
}

std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

std::string Describe(const Plan& plan)
{
    std::string text = std::string(RoadName(plan.road)) + " variant " + std::to_string(plan.variant) + " size " +
                       std::to_string(plan.size) + (plan.erase ? " erase" : "") + (plan.port ? " DN" : "") + ":";
    for (size_t i = 0; i < plan.steps.size(); ++i)
        text += " " + std::to_string(i) + "=" + ActName(plan.steps[i].act) + "/" + std::to_string(plan.steps[i].param) +
                "(" + ClassName(plan.steps[i]) + ")";
    if (plan.stopAt >= 0)
        text += " stop@" + std::to_string(plan.stopAt);
    if (plan.cancelQuestion >= 0)
        text += " cancel-question-" + std::to_string(plan.cancelQuestion);
    return text;
}

std::vector<Road> AllRoads()
{
    std::vector<Road> all;
    for (int r = 0; r < static_cast<int>(Road::Count); ++r)
        all.push_back(static_cast<Road>(r));
    return all;
}

namespace {

// The largest image, erase on, to a road's target 1 (or the console's variant) on the PC Port.
Plan Largest(Road road, uint8_t variant)
{
    Plan plan;
    plan.road = road;
    plan.variant = variant;
    plan.size = kLargestImage;
    plan.erase = true;
    return plan;
}

} // namespace

std::vector<Plan> Settings(Road road)
{
    // Image sizes of 1, 2 and 3 blocks (201, 401 and 701 bytes).
    static const uint8_t kSizes[] = {50, 100, 175};
    std::vector<Plan> settings;
    auto add = [&](uint8_t variant, uint8_t port, bool sized) {
        for (uint8_t size : sized ? std::vector<uint8_t>(std::begin(kSizes), std::end(kSizes)) : std::vector<uint8_t>{0})
            for (bool erase : sized ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
                Plan plan;
                plan.road = road;
                plan.variant = variant;
                plan.size = size;
                plan.erase = erase;
                plan.port = port;
                settings.push_back(plan);
            }
    };
    // Targets on a port: bit 0 of the variant is the bootloader (or family) choice, the target
    // index from bit 1 on.
    auto targets = [&](int family, uint8_t choice, bool sized) {
        for (uint8_t port = 0; port < 2; ++port) {
            const int count = catalogue::TargetCount(family, port);
            for (int t = 0; t < count; ++t)
                add(static_cast<uint8_t>(choice | t << 1), port, sized);
        }
    };
    switch (road) {
    case Road::R7Transfer:
    case Road::R7XTransfer:
    case Road::AntJTransfer:
    case Road::AntLTransfer: {
        const Transfer transfer = TransferOf(road);
        for (int t = 0; t < transfer.targets; ++t)
            add(static_cast<uint8_t>(t << 1), 0, true);
        for (int t = 0; t < catalogue::TargetCount(transfer.family, 1); ++t)
            add(static_cast<uint8_t>(t << 1), 1, true);
        settings.push_back(Largest(road, 2));
        break;
    }
    case Road::RoutedTransfer:
        for (int t = 0; t < TransferOf(road).targets; ++t)
            add(static_cast<uint8_t>(t << 1), 0, true);
        // On the DN Port bit 0 of the variant chooses the family: L4 (0) or J4/J7 (1).
        for (int t = 0; t < catalogue::TargetCount(3, 1); ++t)
            add(static_cast<uint8_t>(t << 1), 1, true);
        for (int t = 0; t < catalogue::TargetCount(2, 1); ++t)
            add(static_cast<uint8_t>(1 | t << 1), 1, true);
        settings.push_back(Largest(road, 2));
        break;
    case Road::R7XProbe:
        targets(0, 0, false);
        targets(0, 1, false);
        break;
    case Road::AntLProbe:
    case Road::WakeUp:
        targets(3, 0, false);
        if (road == Road::AntLProbe)
            targets(3, 1, false);
        break;
    case Road::Handshake:
        targets(0, 0, false);
        targets(2, 1, false);
        break;
    case Road::Identify:
        for (uint8_t newer = 0; newer < 2; ++newer) {
            for (int t = 0; t < catalogue::TargetCount(5, 0); ++t)
                add(static_cast<uint8_t>(newer | t << 1), 0, false);
            for (int t = 0; t < catalogue::TargetCount(3, 1); ++t)
                add(static_cast<uint8_t>(newer | t << 1), 1, false);
            // The J4/J7 port check's identification of processor 2 on the DN Port.
            add(static_cast<uint8_t>(newer | kJ4PortCheck), 1, false);
        }
        break;
    case Road::Library:
        for (uint8_t layout = 0; layout < 4; ++layout)
            for (uint8_t pages = 0; pages < 3; ++pages) {
                Plan plan;
                plan.road = road;
                plan.variant = layout;
                plan.size = pages;
                settings.push_back(plan);
            }
        break;
    case Road::Execute:
        for (uint8_t family = 0; family < 2; ++family)
            for (int t = 0; t < 4; ++t)
                add(static_cast<uint8_t>(family | t << 1), 0, false);
        break;
    case Road::Console:
        // Antenna type (variant >> 1) % 6, processor (variant >> 4) % its count, bit 0 the
        // bootloader: the first variant of each combination.
        for (uint8_t port = 0; port < 2; ++port) {
            std::vector<int> seen;
            for (int v = 0; v < 256; ++v) {
                const int type = (v >> 1) % 6;
                const int count = catalogue::TargetCount(type, port);
                if (count == 0)
                    continue;
                const int key = (v & 1) | type << 1 | ((v >> 4) % count) << 4;
                if (std::find(seen.begin(), seen.end(), key) != seen.end())
                    continue;
                seen.push_back(key);
                add(static_cast<uint8_t>(v), port, true);
            }
        }
        settings.push_back(Largest(road, 0));  // R7/R5, old bootloader
        settings.push_back(Largest(road, 11)); // X/L7/L5, new bootloader
        break;
    case Road::Package:
        // Bits 0-2: the new bootloader on GYRO, PCU, MAIN; bit 3: the PCU's entry carries only its
        // FW/A image. Images of one block; every mix of generations, and the missing image where
        // the PCU's bootloader is new (and old, where it does not matter).
        for (uint8_t variant = 0; variant < 8; ++variant)
            add(variant, 0, false);
        add(8 | 2, 0, false);
        add(8, 0, false);
        break;
    case Road::Count:
        break;
    }
    return settings;
}

Verdict Run(const Plan& plan)
{
    VirtualClock clock;
    Judge judge;
    judge.plan = &plan;
    Verdict& v = judge.verdict;
    const uint32_t start = clock.NowMs();

    sim::AcuConfig config;
    config.holdUs = sim::kTerminalHoldUs;
    Transfer transfer{};
    uint32_t blockWindowMs = 500;
    uint32_t eraseWindowMs = 200;
    switch (plan.road) {
    case Road::R7Transfer:
    case Road::R7XTransfer:
    case Road::AntJTransfer:
    case Road::AntLTransfer:
    case Road::RoutedTransfer:
        transfer = TransferOf(plan.road);
        // The newer bootloaders of the X/L7/L5 family have no processor on the DN Port; the
        // L4's (routed the same way) do.
        if (plan.road == Road::RoutedTransfer && plan.port)
            transfer.family = (plan.variant & 1) ? 2 : 3;
        config.family = transfer.family;
        config.newBootloader = transfer.newBootloader;
        blockWindowMs = transfer.windowMs;
        eraseWindowMs = plan.road == Road::R7XTransfer ? 100 : 200;
        break;
    case Road::R7XProbe:
        config.family = 0;
        config.newBootloader = (plan.variant & 1) != 0;
        blockWindowMs = 200;
        break;
    case Road::AntLProbe:
        config.family = 3;
        config.newBootloader = (plan.variant & 1) != 0;
        break;
    case Road::Handshake:
        config.family = (plan.variant & 1) ? 2 : 0;
        break;
    case Road::WakeUp:
        config.family = 3;
        break;
    case Road::Identify:
        // The X/L7/L5 family has no processor on the DN Port: L4 there, or J4/J7 for its port check.
        config.family = plan.port ? ((plan.variant & kJ4PortCheck) ? 2 : 3) : 5;
        config.newBootloader = (plan.variant & 1) != 0;
        break;
    case Road::Library: {
        static const int kModelFamily[4] = {0, 2, 3, 5};
        config.family = kModelFamily[plan.variant % 4];
        break;
    }
    case Road::Execute:
        config.family = (plan.variant & 1) ? 5 : 0;
        break;
    case Road::Console:
        config.family = (plan.variant >> 1) % 6;
        config.newBootloader = (plan.variant & 1) != 0;
        // Antenna type 0 probes with the 200 ms window of the newer R7/R5 bootloader.
        blockWindowMs = config.family == 0 ? 200 : 500;
        break;
    case Road::Package:
        config.family = 3;
        for (int i = 0; i < 3; ++i)
            if (plan.variant >> i & 1)
                config.newProcessors.push_back(kPackageProcessors[i]);
        break;
    case Road::Count:
        break;
    }
    // The DN Port where the family has processors there (the library and execute roads name no
    // port): the device has taken the port select before the road begins.
    const bool ported = plan.road != Road::Library && plan.road != Road::Execute;
    const int port = ported && plan.port && catalogue::TargetCount(config.family, 1) > 0 ? 1 : 0;
    sim::AcuModel model(config);
    if (port == 1) {
        const char* select = sim::kPortSelectText[1];
        model.Feed(reinterpret_cast<const uint8_t*>(select), std::strlen(select), 0);
    }
    model.SetTrace(true);
    PlannedLink link(clock, model, plan, blockWindowMs, eraseWindowMs);
    judge.link = &link;
    link.Open("COM1", 57600, 1);

    CLoader loader(&link);
    loader.env.clock = &clock;

    auto elapsed = [&] { return clock.NowMs() - start; };

    switch (plan.road) {
    case Road::R7Transfer:
    case Road::R7XTransfer:
    case Road::AntJTransfer:
    case Road::AntLTransfer:
    case Road::RoutedTransfer: {
        const int target = (plan.variant >> 1) % (port ? catalogue::TargetCount(config.family, 1) : transfer.targets);
        const int length = ImageLength(plan);
        const std::string image = ImageOf(plan, length);
        loader.SetImage(image, ByteSum16(image), plan.erase ? 1 : 0);
        uint8_t code = 0;
        int key = target;
        switch (plan.road) {
        case Road::R7Transfer: code = loader.R7::CLoader::UploadImage(target, nullptr); break;
        case Road::R7XTransfer: code = loader.R7_X::CLoader::UploadImageProbed(target, nullptr, nullptr); break;
        case Road::AntJTransfer: code = loader.ANT_J::CLoader::UploadImage(target, nullptr); break;
        case Road::AntLTransfer: code = loader.ANT_L::CLoader::UploadImageProbed(target, nullptr, nullptr); break;
        default:
            code = loader.UploadImageRouted(target, port, nullptr);
            key = RoutingCode(port, target);
            break;
        }
        v.result = code;
        v.success = ConsoleSuccess(code);
        const int blockCount = length / 256 + 1;
        const int total = blockCount + blockCount % 2;
        const uint32_t pairs = static_cast<uint32_t>(total / 2);
        v.boundMs = pairs * 22 * transfer.perPacketMs + transfer.eraseMs + 50;
        const std::vector<std::string> trace = model.TakeTrace();
        if (v.success) {
            std::string why;
            const auto& images = model.Images();
            const auto it = images.find({port, key});
            if (!AllInOrder(Accepted(trace, false), total, why)) {
                judge.FalseSuccess("block " + why);
            } else if (it == images.end() || it->second.bytes.size() < static_cast<size_t>(length) ||
                       !std::equal(image.begin(), image.end(), it->second.bytes.begin(),
                                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
                judge.FalseSuccess("the stored image differs from the image sent");
            } else if (plan.erase && plan.road != Road::R7XTransfer) {
                // The erase must come after the last block the device took.
                if (!ErasedAfterLastBlock(trace))
                    judge.FalseSuccess("the device did not erase its EEPROM after the last block");
            }
        } else if (link.benign) {
            judge.Fault("failed (result " + std::to_string(code) + ") though the device took every block in time");
        }
        break;
    }
    case Road::R7XProbe:
    case Road::AntLProbe: {
        const bool r7 = plan.road == Road::R7XProbe;
        const int target = (plan.variant >> 1) % (r7 ? 2 : catalogue::TargetCount(3, port));
        loader.SetImage(std::string(256, '\xFF'), 0xFF * 256, 0);
        loader.blockCount = 2;
        int probeFlag = 1;
        const uint8_t code = r7 ? loader.R7_X::CLoader::UploadImageProbed(target, nullptr, &probeFlag)
                                : loader.ANT_L::CLoader::UploadImageProbed(target, nullptr, &probeFlag);
        v.result = code;
        v.success = code == result::kWritten;
        v.boundMs = r7 ? 402 + 10 : 10 + 1002 + 500 + 10;
        if (v.success && !(config.newBootloader && model.Stats().probes > 0))
            judge.FalseSuccess("no new bootloader accepted the probe");
        else if (!v.success && config.newBootloader && link.benign)
            judge.Fault("a new bootloader that accepted the probe in time was taken for an old one");
        break;
    }
    case Road::Handshake: {
        const int family = config.family;
        const int target = (plan.variant >> 1) % catalogue::TargetCount(family, port);
        const bool ok = family == 0 ? loader.R7::CLoader::Handshake(target) : loader.ANT_J::CLoader::Handshake(target);
        v.result = ok;
        v.success = ok;
        v.boundMs = 10 + 130 + 10;
        if (ok && model.Stats().handshakes == 0)
            judge.FalseSuccess("the device never answered a handshake");
        else if (!ok && link.benign)
            judge.Fault("no handshake though the device answered in time");
        break;
    }
    case Road::WakeUp: {
        const int target = (plan.variant >> 1) % catalogue::TargetCount(3, port);
        const bool ok = loader.ANT_L::CLoader::WakeTarget(target);
        v.result = ok;
        v.success = ok;
        v.boundMs = 3 * (10 + 130) + 10;
        if (ok && model.Stats().handshakes == 0)
            judge.FalseSuccess("the device never answered a wake-up");
        else if (!ok && link.benign)
            judge.Fault("no wake-up though the device answered in time");
        break;
    }
    case Road::Identify: {
        // The J4/J7 port check asks for processor 2 by the PC Port's pair on either port.
        const bool portCheck = port == 1 && config.family == 2;
        const int target = portCheck ? 2 : (plan.variant >> 1) % catalogue::TargetCount(config.family, port);
        const int answer = loader.IdentifyBootloader(target, portCheck ? 0 : port);
        v.result = answer;
        v.success = answer >= 0;
        v.boundMs = 10 + 130 + 10;
        const int truth = config.newBootloader ? 1 : 0;
        if (answer < -1 || answer > 1)
            judge.Fault("answer " + std::to_string(answer) + " is none of -1, 0, 1");
        else if (answer == 0 && link.firstByteOnly && model.Stats().handshakes > 0) {
            if (truth == 1)
                judge.Limit("identification read as a handshake: partial, first byte only",
                            "only the first identification byte arrived, a handshake, and its answer 0xAB "
                            "reads as the old bootloader");
        }
        else if (answer >= 0 && (model.Stats().identifications == 0 || answer != truth))
            judge.FalseSuccess("identified " + std::to_string(answer) + ", the device is " + std::to_string(truth));
        else if (answer < 0 && link.benign)
            judge.Fault("no identification though the device answered in time");
        break;
    }
    case Road::Library: {
        CEEPROMLoader lib(&link);
        lib.env.clock = &clock;
        const int pages = plan.size % 4 + 1;
        for (int p = 0; p < pages; ++p) {
            for (int i = 0; i < CEEPROMLoader::kPageSize; ++i)
                lib.m_pPage[p][static_cast<size_t>(i)] = static_cast<uint8_t>(p * 31 + i * 5 + plan.variant);
            lib.m_bPageUsed[static_cast<size_t>(p)] = true;
        }
        uint8_t code = 0;
        switch (plan.variant % 4) {
        case 0: code = lib.R7::CEEPROMLoader::UploadPages(nullptr); break;
        case 1: code = lib.ANT_J::CEEPROMLoader::UploadPages(nullptr); break;
        case 2: code = lib.ANT_L::CEEPROMLoader::UploadPages(nullptr); break;
        default: code = lib.CEEPROMLoader::UploadPages(nullptr); break;
        }
        v.result = code;
        v.success = ConsoleSuccess(code);
        v.boundMs = static_cast<uint32_t>(pages + library::kFailureLimit) * 405 + 50;
        if (v.success) {
            std::string why;
            if (!AllInOrder(Accepted(model.TakeTrace(), true), pages, why)) {
                judge.FalseSuccess("page " + why);
            } else {
                for (int p = 0; p < pages; ++p)
                    if (!std::equal(lib.Page(p), lib.Page(p) + CEEPROMLoader::kPageSize,
                                    model.Eeprom().begin() + p * CEEPROMLoader::kPageSize)) {
                        judge.FalseSuccess("page " + std::to_string(p) + " differs on the device");
                        break;
                    }
            }
        } else if (link.benign) {
            judge.Fault("failed (result " + std::to_string(code) + ") though the device took every page in time");
        }
        break;
    }
    case Road::Execute: {
        const bool r7 = config.family == 0;
        const int target = (plan.variant >> 1) % 4;
        const int written = r7 ? loader.R7::CLoader::SendExecute(target) : loader.CLoader::SendExecute(target);
        v.result = written;
        v.success = written != 0;
        v.boundMs = 20;
        const Act act = plan.steps.empty() ? Act::Answer : plan.steps[0].act;
        const bool lineFailed = act == Act::WriteError || act == Act::PortGone;
        if (v.success == lineFailed)
            judge.Fault(std::string("execute reported ") + (v.success ? "written" : "not written") +
                        (lineFailed ? " on a failed line" : " on a working line"));
        else if (act != Act::Partial && !lineFailed && model.Stats().executes != 1)
            judge.Fault("the device did not see one execute request");
        break;
    }
    case Road::Console: {
        const int type = config.family;
        const int processor = (plan.variant >> 4) % catalogue::TargetCount(type, port);
        const int length = ImageLength(plan);
        // The two images differ, so that the oracle sees which one the device took.
        const std::string images[2] = {ImageOf(plan, length), ImageOf(NextVariant(plan), length)};
        RecordingPrompt prompt;
        RecordingView view(clock);
        Env env;
        env.clock = &clock;
        env.prompt = &prompt;
        CSkymontDlg console(view, env, link);
        console.OnInitDialog();
        console.m_nDdxAntennaType = type;
        console.m_nTargetPort = port;
        console.m_nConfig = processor;
        console.m_nImageKind = 1;
        for (int kind = 0; kind < 2; ++kind)
            console.m_slots.at(kind, port, processor).loader.SetImage(images[kind], ByteSum16(images[kind]), plan.erase ? 1 : 0);
        console.RefreshSlotView();
        const uint8_t code = console.RunUpload(nullptr).code;
        v.result = code;
        v.success = ConsoleSuccess(code);
        const bool newer = config.newBootloader;
        const int key = newer && type != 0 ? RoutingCode(port, processor) : (type == 5 ? RoutingCode(port, processor) : processor);
        const std::string& expected = images[newer ? 1 : 0];
        const int blockCount = length / 256 + 1;
        const int total = blockCount + blockCount % 2;
        // The longest road: two pauses, three generation probes of the L/X family with their
        // pauses (or wake-ups and an identification), and the longest transfer of the image.
        v.boundMs = 200 + 3 * (1512 + 20) + static_cast<uint32_t>(total / 2) * 22 * 2012 + 1122 + 50;
        const std::vector<std::string> trace = model.TakeTrace();
        if (v.success) {
            std::string why;
            const auto& stored = model.Images();
            const auto it = stored.find({port, key});
            if (!AllInOrder(Accepted(trace, false), total, why)) {
                judge.FalseSuccess("block " + why);
            } else if (it == stored.end() || it->second.bytes.size() < static_cast<size_t>(length) ||
                       !std::equal(expected.begin(), expected.end(), it->second.bytes.begin(),
                                   [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; })) {
                judge.FalseSuccess(std::string("the device does not hold the image for its ") +
                                   (newer ? "new" : "old") + " bootloader");
            } else if (plan.erase && !(type == 0 && newer)) {
                if (!ErasedAfterLastBlock(trace))
                    judge.FalseSuccess("the device did not erase its EEPROM after the last block");
            }
        } else if (link.benign) {
            judge.Fault("failed (result " + std::to_string(code) + ") though the device answered everything in time");
        }
        break;
    }
    case Road::Package:
        link.Close(); // the run opens the port itself
        RunPackage(plan, clock, model, link, judge);
        break;
    case Road::Count:
        break;
    }

    v.elapsedMs = elapsed();
    v.requests = static_cast<uint32_t>(link.writeTimes.size());
    if (v.elapsedMs > v.boundMs && v.outcome != Outcome::Finding)
        judge.Fault("took " + std::to_string(v.elapsedMs) + " ms, more than its bound of " +
                    std::to_string(v.boundMs) + " ms");
    return v;
}

} // namespace roads
