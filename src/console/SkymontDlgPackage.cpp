#include "console/SkymontDlg.h"

#include <algorithm>
#include <chrono>
#include <random>

#include "base/AntennaCatalogue.h"
#include "base/Clock.h"
#include "base/CommonTexts.h"
#include "base/EventPump.h"
#include "base/FileName.h"
#include "base/Format.h"
#include "console/BusyScope.h"
#include "console/ConsoleTexts.h"
#include "console/TargetProcessors.h"
#include "console/UploadRecorder.h"
#include "console/dialogs/UsbPlaceDlg.h"
#include "fwfiles/PackageReader.h"
#include "image/ImageSize.h"
#include "link/SerialPort.h"
#include "upload/Loader.h"

// Packages: reading one into a plan, choosing its processors, and running the plan.

namespace {

// A run id that tells one run of a package from every other: the time it began and a random part.
std::string NewRunId()
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    std::random_device random;
    return Format("%llx-%04x", static_cast<unsigned long long>(ms), static_cast<unsigned>(random() & 0xFFFF));
}

using common::PortWord;

// Blocks a step's transfer takes at most: the larger of its two images.
int StepBlocks(const PlanStep& step)
{
    int length = 0;
    for (const PlanImage& image : step.images)
        if (image.present)
            length = std::max(length, image.length);
    return length / 256 + 1;
}

} // namespace

bool CSkymontDlg::PlanOutcome::AllWritten() const
{
    return !outcomes.empty() && std::all_of(outcomes.begin(), outcomes.end(), [](const StepOutcome& o) {
               return o.state == StepOutcome::Written;
           });
}

bool CSkymontDlg::LoadPackageFile(const std::string& path)
{
    PackageOwner owner{m_slots, m_nDdxAntennaType, m_view.MainProgress(), m_view.PackageProgressLabel(), m_env};
    CGeneratePackageDlg reader(owner);
    if (reader.LoadPackage(path) != package::kLoaded)
        return false; // the reader has shown why; nothing was loaded

    // A package is written processor by processor: each entry must name a processor this family
    // has, and the package's name must say which family that is, before anything may be sent.
    const int type = CGeneratePackageDlg::AntennaTypeOfPackageName(path);
    plan::Made made = plan::MakePlan(path, reader.Sha256(), reader.Header(), reader.Entries(), type, m_slots);
    if (made.plan && made.plan->steps.empty()) {
        made.plan.reset();
        made.refusal = FileNameOf(path) + ": the package carries no image.";
    }
    if (!made.plan) {
        m_env.prompt->Message(made.refusal, "", PromptIcon::Stop);
        return false;
    }
    int choice = plan::kAllSteps;
    if (!m_strWantedTarget.empty()) {
        int port = 0, config = 0;
        if (!plan::FindProcessor(type, m_strWantedTarget, port, config)) {
            m_env.prompt->Message(plan::NotInFamilyText(type, m_strWantedTarget), "", PromptIcon::Stop);
            return false;
        }
        choice = plan::FindStep(*made.plan, m_strWantedTarget);
        if (choice < 0) {
            std::string carried;
            for (const PlanStep& step : made.plan->steps)
                carried += (carried.empty() ? "" : ", ") + step.token;
            m_env.prompt->Message(Format(texts::kTargetNotInPackage, FileNameOf(path).c_str(),
                                         targets::Name(type, port, config, 0).c_str(), carried.c_str()),
                                  "", PromptIcon::Stop);
            return false;
        }
    }
    m_plan = std::move(made.plan);
    m_nPlanChoice = choice;
    m_strLoadStatus.clear();
    // The placement question and the connect that follow the selection are for the first
    // processor the run writes.
    SelectPlanStep(m_plan->steps[static_cast<size_t>(choice == plan::kAllSteps ? 0 : choice)]);
    return true;
}

void CSkymontDlg::SelectPlanStep(const PlanStep& step)
{
    m_nTargetPort = step.port;
    m_nConfig = step.config;
    m_nImageKind = 0;
    RefreshSlotView();
    ShowTargetName();
}

std::vector<std::string> CSkymontDlg::PlanChoices() const
{
    std::vector<std::string> choices;
    if (!m_plan)
        return choices;
    choices.emplace_back(plan::kAllProcessors);
    for (const PlanStep& step : m_plan->steps)
        choices.push_back(step.name);
    return choices;
}

void CSkymontDlg::OnPlanChoice(int index)
{
    BusyScope busy(*this);
    if (!busy || !m_plan || index < 0 || index > static_cast<int>(m_plan->steps.size()))
        return;
    m_nPlanChoice = index == 0 ? plan::kAllSteps : index - 1;
    const PlanStep& step = m_plan->steps[static_cast<size_t>(index == 0 ? 0 : index - 1)];
    const bool otherPort = step.port != m_nLinkPort;
    SelectPlanStep(step);
    const float v0 = m_slots.at(0, step.port, step.config).version;
    const float v1 = m_slots.at(1, step.port, step.config).version;
    m_strVersion = Format("%.2f", static_cast<double>(std::max(v0, v1))).substr(0, 5);
    // A processor behind the other ACU port needs the cable there before anything can answer.
    if (otherPort && m_bConnected && PlanPlacement()) {
        m_bConnected = 1;
        WriteControls();
        Connect();
    }
    WriteControls();
}

std::string CSkymontDlg::PlanUploadSummary()
{
    std::string summary;
    const int count = m_nPlanChoice == plan::kAllSteps ? static_cast<int>(m_plan->steps.size()) : 1;
    summary = Format("Package: %s, %s", FileNameOf(m_plan->file).c_str(), plan::HeaderText(m_plan->header).c_str());
    for (int i = 0; i < count; ++i) {
        const PlanStep& step = m_plan->steps[static_cast<size_t>(m_nPlanChoice == plan::kAllSteps ? i : m_nPlanChoice)];
        summary += Format("\n%d. %s on the %s Port: %s", i + 1, step.name.c_str(), PortWord(step.port).c_str(),
                          plan::ImagesText(step).c_str());
    }
    summary += "\n" + Format(texts::kSendsComPort, std::clamp(m_view.ComPortIndex(), 0, 19) + 1);
    return summary;
}

bool CSkymontDlg::AskPlacement()
{
    const int type = m_nDdxAntennaType;
    if (type < 2 || type > 5)
        return true;
    CurrentLoader().ClosePort();
    ANT_L::CUsbPlaceDlg dialog(m_nTargetPort, m_view.ProgramBaseName());
    return m_view.RunModal(dialog) == DialogResult::Ok;
}

bool CSkymontDlg::PlanPlacement()
{
    if (AskPlacement())
        return true;
    PlacementCancelled();
    return false;
}

void CSkymontDlg::PlacementCancelled()
{
    // The file stays loaded: only the run stops, with the link closed as the question left it, and
    // the cable taken to be on no port until a question says where it is.
    CurrentLoader().ClosePort();
    m_bConnected = 0;
    m_nLinkPort = -1;
    m_view.StopTimer(kProbeTimer);
    ShowLinkClosed();
    WriteControls();
}

bool CSkymontDlg::MoveCable()
{
    if (!m_pBarrier)
        return PlanPlacement();
    // Every port of the run stops here until all those still running have ended their steps on
    // the other ACU port; then the question is asked once, by one of them, for all.
    CurrentLoader().ClosePort();
    const bool ok = m_pBarrier->AwaitMove(m_nBarrierIndex, [this](const std::string& ports) {
        m_view.SetQuestionPorts(ports);
        const bool answer = AskPlacement();
        m_view.SetQuestionPorts({});
        return answer;
    });
    if (!ok)
        PlacementCancelled();
    return ok;
}

std::string CSkymontDlg::ConnectAndWait()
{
    m_bConnected = 1;
    WriteControls();
    Connect();
    if (m_bConnected == 0) {
        if (m_bOpenFailed)
            return Format(texts::kPortCannotBeOpened, m_nComPort + 1, m_pLink->LastOpenReason().c_str());
        return StopWanted() ? std::string(texts::kPlanStopped)
                            : Format("the %s Port check ended without an answer", PortWord(m_nTargetPort).c_str());
    }
    // As the probe timer does: one probe every 50 ms until the bootloader answers, within what is
    // left of the step's one wait (the port check has used its share of it). A port check that
    // took the whole wait (the window's has no limit: the engineer may take long with the cable)
    // has just heard the target: it gets a few probes all the same.
    m_view.StopTimer(kProbeTimer);
    constexpr int kProbesAfterThePortCheck = 3;
    for (int probes = 1;; ++probes) {
        if (ProbeTarget()) {
            m_view.SetLamp(LampId::Device, Lamp::Cyan);
            return {};
        }
        if (StopWanted())
            return std::string(texts::kPlanStopped);
        if (m_pLink->Gone())
            return Format(texts::kPortGoneWhileIdle, m_nComPort + 1);
        if (ElapsedMs(m_nStepStartMs, m_env.clock->NowMs()) >= m_nPlanWaitMs && probes >= kProbesAfterThePortCheck)
            return Format(texts::kPlanTargetSilent, static_cast<unsigned>(m_nPlanWaitMs / 1000));
        m_env.pump->Pump();
        m_env.clock->SleepMs(kProbeTimerPeriodMs);
    }
}

void CSkymontDlg::BeginStep(const PlanStep& step)
{
    m_pRunStep = &step;
    for (int kind = 0; kind < 2; ++kind) {
        const PlanImage& image = step.images[kind];
        CFirmwareSlot& slot = m_stepSlots[kind];
        slot.path.clear();
        slot.file = image.present ? m_plan->file : std::string();
        slot.sha256 = image.present ? m_plan->sha256 : std::string();
        slot.version = image.present ? image.version : 0.0f;
        if (image.present)
            slot.loader.SetImage(image.plain, image.checksum, image.erase ? 1 : 0);
        else
            slot.loader.ClearImage("");
        slot.loader.counts = {};
    }
    SelectPlanStep(step);
}

void CSkymontDlg::EndStep()
{
    m_pRunStep = nullptr;
    RefreshSlotView();
}

void CSkymontDlg::RecordUnsent(const PlanStep& step, const StepOutcome& outcome)
{
    // Nothing was sent to this processor; its line in the history says why, under the image kind
    // the step would have sent first (its FW/A image when it has one).
    UploadRecorder record(*this);
    UploadOutcome unsent;
    unsent.ended = true;
    unsent.code = outcome.code;
    unsent.text = outcome.outcome;
    unsent.stopped = outcome.state == StepOutcome::Stopped;
    unsent.durationMs = ElapsedMs(m_nStepStartMs, m_env.clock->NowMs()); // the wait it took
    unsent.image.kind = common::FirmwareKind(step.images[0].present ? 0 : 1);
    record.Finish(unsent);
}

std::string CSkymontDlg::RunPlanStep(const PlanStep& step, bool first, StepOutcome& outcome)
{
    // The first processor is ready when the link is open on its port and its bootloader is the one
    // the probe timer has been asking: the selection (or CONNECT) has done the rest.
    // The cable moves when the link was last on the other ACU port (or on none).
    const bool moveCable = m_nLinkPort != step.port;
    const bool ready = first && m_bConnected != 0 && !moveCable && m_nConfig == step.config;
    m_nStepStartMs = m_env.clock->NowMs();
    BeginStep(step);
    if (!ready) {
        if (moveCable && !MoveCable()) {
            outcome.state = StepOutcome::NotAttempted;
            outcome.outcome = Format(texts::kPlanPlacementCancelled, PortWord(step.port).c_str());
            return outcome.outcome;
        }
        const std::string why = ConnectAndWait();
        if (!why.empty()) {
            if (why == texts::kPlanStopped) {
                outcome.state = StepOutcome::Stopped;
                outcome.code = 0;
                outcome.outcome = std::string(texts::kPlanStoppedBeforeWrite);
            } else {
                outcome.state = StepOutcome::Failed;
                outcome.code = result::kTargetSilent;
                outcome.outcome = why;
            }
            RecordUnsent(step, outcome);
            return outcome.outcome;
        }
    }
    outcome = UploadCurrent();
    return {};
}

CSkymontDlg::PlanOutcome CSkymontDlg::RunPlan()
{
    PlanOutcome out;
    out.runId = NewRunId();
    if (m_nPlanChoice == plan::kAllSteps)
        for (size_t i = 0; i < m_plan->steps.size(); ++i)
            out.steps.push_back(static_cast<int>(i));
    else
        out.steps.push_back(m_nPlanChoice);
    out.outcomes.resize(out.steps.size());

    m_bStopRequested = false;
    PlanRunInfo info{out.runId, 0, static_cast<int>(out.steps.size()), {}};
    for (int index : out.steps) {
        const PlanStep& step = m_plan->steps[static_cast<size_t>(index)];
        info.processors.push_back(Format("%s Port %s (%s): %s", PortWord(step.port).c_str(), step.name.c_str(),
                                         step.token.c_str(), plan::ImagesText(step).c_str()));
    }
    m_pPlanRun = &info;
    for (size_t i = 0; i < out.steps.size(); ++i) {
        const PlanStep& step = m_plan->steps[static_cast<size_t>(out.steps[i])];
        info.step = static_cast<int>(i) + 1;
        m_strPlanPrefix = Format("%d/%d %s, ", info.step, info.steps, step.token.c_str());
        m_nPlanLaterBlocks = 0;
        for (size_t later = i + 1; later < out.steps.size(); ++later)
            m_nPlanLaterBlocks += StepBlocks(m_plan->steps[static_cast<size_t>(out.steps[later])]);
        StepOutcome& outcome = out.outcomes[i];
        // Asked to stop during the processor before: this one is not begun.
        if (i > 0 && StopWanted()) {
            outcome.outcome = std::string(texts::kPlanStopped);
            break;
        }
        m_view.BeginPlanStep();
        RunPlanStep(step, i == 0, outcome);
        EndStep();
        if (outcome.state != StepOutcome::Written || m_bQuitRequested)
            break; // the processors after a failed or stopped one are not touched
    }
    // This port's run has ended: the others no longer wait for it at a cable move.
    if (m_pBarrier)
        m_pBarrier->Leave(m_nBarrierIndex);
    m_pPlanRun = nullptr;
    m_strPlanPrefix.clear();
    m_nPlanLaterBlocks = 0;

    // EXECUTE after the whole plan: each written processor in the plan's order, so that no
    // processor restarts while another is still to be written; the power-cycle text once.
    if (m_bPlanExecute && !m_bQuitRequested) {
        bool executed = false;
        for (size_t i = 0; i < out.steps.size(); ++i) {
            if (out.outcomes[i].state != StepOutcome::Written)
                continue;
            SelectPlanStep(m_plan->steps[static_cast<size_t>(out.steps[i])]);
            ExecuteCurrent();
            executed = true;
        }
        if (executed) {
            WriteControls();
            ShowLinkClosed();
            m_env.prompt->Message(std::string(texts::kPowerCycle));
        }
    }
    // A link left open (a processor that never answered) goes back to the probe timer, as after any
    // upload: UPLOAD comes back once the target answers.
    if (m_bConnected)
        m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
    return out;
}

std::string CSkymontDlg::PlanOutcomeText(const PlanOutcome& outcome) const
{
    int written = 0;
    for (const StepOutcome& o : outcome.outcomes)
        written += o.state == StepOutcome::Written ? 1 : 0;
    const size_t count = outcome.steps.size();
    std::string text = Format("%s, %s: %d of %zu processor%s written", FileNameOf(m_plan->file).c_str(),
                              plan::HeaderText(m_plan->header).c_str(), written, count, count == 1 ? "" : "s");
    for (size_t i = 0; i < count; ++i) {
        const PlanStep& step = m_plan->steps[static_cast<size_t>(outcome.steps[i])];
        const StepOutcome& o = outcome.outcomes[i];
        std::string state;
        if (o.state == StepOutcome::Written)
            state = "written, version " + (o.version.empty() ? std::string("unknown") : o.version);
        else if (o.state == StepOutcome::Failed)
            state = "FAILED: " + o.outcome;
        else if (o.state == StepOutcome::Stopped)
            state = "STOPPED: " + o.outcome;
        else
            state = "not attempted" + (o.outcome.empty() ? std::string() : ": " + o.outcome);
        for (char& c : state)
            if (c == '\r' || c == '\n')
                c = ' ';
        text += Format("\n%zu/%zu %s Port %s (%s): %s", i + 1, count, PortWord(step.port).c_str(), step.name.c_str(),
                       step.token.c_str(), state.c_str());
    }
    return text;
}

void CSkymontDlg::OnUploadPlan()
{
    const PlanOutcome outcome = RunPlan();
    m_view.SetLamp(LampId::Result, outcome.AllWritten() ? Lamp::Cyan : Lamp::Red);
    m_lastPlanOutcome = outcome;
    const std::string summary = PlanOutcomeText(outcome);
    m_env.prompt->Message(summary, "", outcome.AllWritten() ? PromptIcon::Information : PromptIcon::Stop);
    m_view.ShowRunSummary(summary);
    WriteControls();
}
