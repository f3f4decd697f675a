#include "console/SkymontDlg.h"

#include <algorithm>

#include "base/AntennaCatalogue.h"
#include "base/Clock.h"
#include "base/CommonTexts.h"
#include "base/Format.h"
#include "console/BusyScope.h"
#include "console/ConsoleTexts.h"
#include "console/TargetProcessors.h"
#include "console/UploadMeter.h"
#include "console/UploadPower.h"
#include "console/UploadRecorder.h"
#include "console/dialogs/UploadDlg.h"
#include "library/EEPROMLoader.h"
#include "library/LibraryLayout.h"
#include "link/SerialPort.h"
#include "upload/BlockTransfer.h"

// "UPLOAD" and "EXECUTE".

namespace {

constexpr int kExecuteBauds[2] = {19200, 57600};
constexpr int kUploadBaud = 57600;

} // namespace

std::string CSkymontDlg::UploadSummary()
{
    const std::string file = UploadFileName();
    std::string summary = Format(texts::kSendsFile, file.empty() ? std::string(texts::kNoFileToUpload).c_str()
                                                                 : file.c_str());
    if (!file.empty()) {
        const std::string versions = UploadVersions();
        const std::string version =
            m_nImageKind == 2 ? m_pLibrary->m_strVersion : versions.empty() ? m_strVersion : versions;
        if (!version.empty())
            summary += "\n" + Format(texts::kSendsVersion, version.c_str());
        const std::string target = targets::Name(m_nDdxAntennaType, m_nTargetPort, m_nConfig, m_nImageKind);
        if (m_nImageKind == 2)
            summary += "\n" + Format(texts::kSendsLibrary, target.c_str());
        else if (!target.empty())
            summary += "\n" + Format(texts::kSendsTarget, target.c_str(),
                                      common::kPortNames[m_nTargetPort == 1 ? 1 : 0]);
    }
    // The selector as it stands: the upload reads it right after the question.
    summary += "\n" + Format(texts::kSendsComPort, std::clamp(m_view.ComPortIndex(), 0, 19) + 1);
    return summary;
}

void CSkymontDlg::OnUpload()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    UploadPower power(m_env);
    if (!power.Allows())
        return;
    m_strPowerAtStart = power.StateText();
    // Awake from the question to the last outcome. Where that cannot be, the question says so under
    // its detail (once per window): a box of its own would hold the run up.
    std::string awake = power.HoldAwake(KeepAwakeReason({std::clamp(m_view.ComPortIndex(), 0, 19) + 1}));
    if (!awake.empty())
        awake = "\n" + awake;

    // After a package the box lists what the run will write and offers EXECUTE after each processor.
    const PromptAnswer answer =
        m_plan ? m_env.prompt->ShowWithChoice(std::string(texts::kUploadQuestion), PlanUploadSummary() + power.Warning() + awake,
                                              std::string(texts::kUploadQuestionTitle), PromptIcon::Warning,
                                              PromptButtons::OkCancel, std::string(texts::kPlanExecuteChoice),
                                              m_bPlanExecute)
               : m_env.prompt->ShowWithDetail(std::string(texts::kUploadQuestion), UploadSummary() + power.Warning() + awake,
                                              std::string(texts::kUploadQuestionTitle), PromptIcon::Warning,
                                              PromptButtons::OkCancel);
    if (answer != PromptAnswer::Ok)
        return;
    m_view.SetLamp(LampId::Result, Lamp::Grey);
    ReadControls();
    RefreshSlotView();
    WriteControls();
    if (m_bQuitRequested)
        return;

    if (!UploadReady()) {
        m_env.prompt->Message(std::string(texts::kNothingToUpload), "", PromptIcon::Stop);
        return;
    }

    if (m_plan) {
        OnUploadPlan();
        return;
    }
    UploadCurrent();
}

CSkymontDlg::StepOutcome CSkymontDlg::UploadCurrent()
{
    m_lastUpload = UploadOutcome{};
    CUploadDlg window(m_view);
    window.SetText(std::string(m_nImageKind == 2 ? texts::kLibraryUploading : texts::kProgramUploading));
    m_view.StopTimer(kProbeTimer);
    UploadRecorder record(*this);
    UploadMeter meter(*window.ProgressBar(), *m_env.clock, MeterWork());
    m_pLink->TraceNote("upload", TraceHeader("upload"));
    // From here on, everything that says how the upload went reads this one value.
    m_lastUpload = RunUpload(&meter);
    const UploadOutcome& outcome = m_lastUpload;

    meter.Finish(outcome.success); // the bar and its line as the upload ended, shown with the outcome
    window.SetText(outcome.text);
    m_pLink->TraceNote("upload", TraceFooter(outcome));
    record.Finish(outcome);
    m_env.clock->SleepMs(1000);
    m_view.SetLamp(LampId::Result, outcome.success ? Lamp::Cyan : Lamp::Red);

    RefreshSlotView();
    WriteControls();
    window.Destroy();
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);

    StepOutcome step;
    step.state = outcome.success ? StepOutcome::Written : StepOutcome::Failed;
    step.code = outcome.code;
    step.outcome = outcome.text;
    if (outcome.portGone)
        step.outcome = Format(texts::kPortGoneDuringUpload, m_nComPort + 1) + " " + outcome.text;
    if (outcome.success)
        step.version = outcome.image.version;
    return step;
}

std::string CSkymontDlg::TraceHeader(const std::string& what)
{
    const std::string target = targets::Name(m_nDdxAntennaType, m_nTargetPort, m_nConfig, m_nImageKind);
    const int type = m_nDdxAntennaType;
    const std::string bauds = what == "execute" ? "19200 and 57600" : std::to_string(kUploadBaud);
    std::string text = Format("%s begins: %s, COM%d at %s baud, 8 data bits, no parity, 2 stop bits", what.c_str(),
                              std::string(texts::kProgramTitle).c_str(), m_nComPort + 1, bauds.c_str());
    const std::string where =
        m_nImageKind == 2 ? std::string() : Format(" on the %s Port", common::kPortNames[m_nTargetPort == 1 ? 1 : 0]);
    const std::string family =
        type >= 0 && type < catalogue::kTypeCount ? std::string(catalogue::kFamilies[type].label) : "no family";
    text += "\n" + Format("target: %s%s (%s)", target.empty() ? "none" : target.c_str(), where.c_str(), family.c_str());
    if (m_nImageKind == 2) {
        text += "\n" + Format("file: %s, SHA-256 %s", m_pLibrary->m_strFile.c_str(), m_pLibrary->m_strFileSha256.c_str());
        return text;
    }
    // The bootloader's answer picks between the two image slots; both are named until it has.
    for (int kind = 0; kind < 2; ++kind) {
        const CFirmwareSlot& slot = SendingSlot(kind);
        if (slot.loader.imageLength > 0)
            text += "\n" + Format("file for %s: %s, version %s, SHA-256 %s", kind == 0 ? "an old bootloader" : "a new bootloader",
                                  slot.file.c_str(), SlotVersionText(slot).empty() ? "unknown" : SlotVersionText(slot).c_str(),
                                  slot.sha256.c_str());
    }
    return text;
}

SentImage CSkymontDlg::ImageToSend()
{
    SentImage image;
    if (m_nImageKind == 2) {
        const CEEPROMLoader& lib = *m_pLibrary;
        image.kind = "LIB";
        image.file = lib.m_strFile;
        image.sha256 = lib.m_strFileSha256;
        image.libraryVersion = lib.m_strVersion;
        image.pages = lib.UsedPageCount();
        return image;
    }
    const CFirmwareSlot& slot = CurrentSlot();
    image.kind = common::FirmwareKind(m_nImageKind);
    image.file = slot.file;
    image.sha256 = slot.sha256;
    image.version = SlotVersionText(slot);
    image.imageLength = slot.loader.imageLength;
    image.checksum = slot.loader.checksum;
    return image;
}

std::string CSkymontDlg::TraceImage(const SentImage& image)
{
    if (image.kind == "LIB")
        return Format("sends the library %s, version %s, %d pages", image.file.c_str(), image.libraryVersion.c_str(),
                      image.pages);
    return Format("sends the %s image of %s: version %s, %d bytes, checksum %04Xh, SHA-256 %s", image.kind.c_str(),
                  image.file.c_str(), image.version.empty() ? "unknown" : image.version.c_str(), image.imageLength,
                  static_cast<unsigned>(image.checksum), image.sha256.c_str());
}

std::string CSkymontDlg::TraceFooter(const UploadOutcome& outcome)
{
    std::string shown = outcome.text;
    for (char& c : shown)
        if (c == '\r' || c == '\n')
            c = ' ';
    std::string footer = Format("end: result %02X \"%s\", %d %s sent, %d resent, %.1f s", outcome.code, shown.c_str(),
                                outcome.counts.sent, outcome.image.kind == "LIB" ? "pages" : "blocks",
                                outcome.counts.resent, static_cast<double>(outcome.durationMs) / 1000.0);
    if (outcome.portGone)
        footer += Format("; the port was found gone after %.1f s", static_cast<double>(outcome.portGoneAfterMs) / 1000.0);
    return footer;
}

UploadMeter::Work CSkymontDlg::MeterWork()
{
    UploadMeter::Work work;
    work.prefix = m_strPlanPrefix;
    work.laterUnits = m_nPlanLaterBlocks;
    if (m_nImageKind == 2) {
        // Unused pages are passed over without a packet: only the used ones take time.
        CEEPROMLoader& lib = *m_pLibrary;
        work.unit = "page";
        work.lineUnitUs = LinePacketUs(library::kPacketSize, kUploadBaud);
        work.counts = [&lib]() { return lib.m_counts; };
        work.unitsLeft = [&lib](int position) {
            int left = 0;
            for (int page = std::max(position, 0); page < CEEPROMLoader::kPageCount; ++page)
                left += lib.PageUsed(page) ? 1 : 0;
            return left;
        };
    } else {
        // The loader that sends is the current one once the bootloader has answered.
        work.unit = "block";
        work.lineUnitUs = LinePacketUs(transfer::kPacketSize, kUploadBaud);
        work.counts = [this]() { return CurrentLoader().counts; };
    }
    return work;
}

bool CSkymontDlg::MissingPackageImage()
{
    // Only a package run may meet a bootloader for which it carries no image, and the step says
    // whether it does; a single file's empty slot is refused by the transfer itself, as before.
    if (!m_pRunStep || m_pRunStep->images[m_nImageKind == 1 ? 1 : 0].present)
        return false;
    const std::string token(targets::kTokens[std::clamp(m_nTargetPort, 0, 1)][std::clamp(m_nConfig, 0, 4)]);
    m_strMissingImage = Format("%s: the package has no %s image for its %s bootloader", token.c_str(),
                               common::FirmwareKind(m_nImageKind), m_nImageKind == 1 ? "new" : "old");
    m_pLink->TraceNote("upload", m_strMissingImage + ": nothing is sent");
    return true;
}

UploadOutcome CSkymontDlg::RunUpload(Progress* progress)
{
    UploadOutcome outcome;
    const uint32_t startMs = m_env.clock->NowMs();
    // The device behind the COM port now: a different one (or none) at the end means the adapter
    // went away meanwhile, even where the link itself could not tell.
    const std::string device = SerialPortPath(static_cast<unsigned>(m_nComPort + 1));
    // Counts of an earlier upload must not show while this one has sent nothing yet.
    m_slots.ForEach([](CFirmwareSlot& slot) { slot.loader.counts = {}; });
    for (CFirmwareSlot& slot : m_stepSlots)
        slot.loader.counts = {};
    m_pLibrary->m_counts = {};
    m_strMissingImage.clear();
    outcome.code = SendImage(progress, outcome.image, outcome.counts);
    outcome.durationMs = ElapsedMs(startMs, m_env.clock->NowMs());

    outcome.text = m_nImageKind == 2 ? CEEPROMLoader::ResultMessage(outcome.code)
                                     : CLoader::ResultText(outcome.code, m_nImageKind);
    if (!m_strMissingImage.empty())
        outcome.text = m_strMissingImage; // a package without the image this bootloader takes: nothing was sent
    outcome.success = outcome.code == result::kWritten || outcome.code == library::kWritten ||
                      outcome.code == result::kEepromErased;
    // A failure on a port that went away meanwhile (the adapter pulled) is said as such, beside
    // the outcome: by the window, the command line, the trace and the history.
    const bool deviceChanged =
        !device.empty() && SerialPortPath(static_cast<unsigned>(m_nComPort + 1)) != device;
    outcome.portGone = !outcome.success && (m_pLink->Gone() || deviceChanged);
    if (outcome.portGone)
        outcome.portGoneAfterMs = outcome.durationMs;
    outcome.ended = true;
    return outcome;
}

uint8_t CSkymontDlg::SendImage(Progress* progress, SentImage& image, TransferCounts& counts)
{
    m_view.StopTimer(kProbeTimer);
    ReadControls();
    m_env.clock->SleepMs(100);

    uint8_t code = result::kTargetSilent;
    const int kindBeforeProbe = m_nImageKind;
    if (progress)
        progress->SetBusy(std::string(texts::kStepFindingBootloader));
    // The image that goes out, named in the trace and the outcome before it is sent.
    auto sending = [&]() {
        image = ImageToSend();
        m_pLink->TraceNote("upload", TraceImage(image));
    };
    if (ProbeTarget()) {
        m_env.clock->SleepMs(100);
        const int type = m_nDdxAntennaType;
        if (m_pLink->Gone()) {
            // The port went during the probe: nothing is sent on it. (The code is the one a
            // transfer whose first packet could not be written ends with.)
            code = result::kNoReply;
        } else if (m_nImageKind == 2) {
            CEEPROMLoader& lib = *m_pLibrary;
            sending();
            lib.m_pSerial = m_pLink;
            lib.env = m_env;
            switch (type) {
            case 0:
                code = lib.R7::CEEPROMLoader::UploadPages(progress);
                break;
            case 2:
                code = lib.ANT_J::CEEPROMLoader::UploadPages(progress);
                break;
            case 3:
                code = lib.ANT_L::CEEPROMLoader::UploadPages(progress);
                break;
            default:
                code = lib.CEEPROMLoader::UploadPages(progress);
                break;
            }
            counts = lib.m_counts;
        } else if (type == 5) {
            // The image sent must be the one for the bootloader generation that just answered.
            if (m_nImageKind != kindBeforeProbe)
                RefreshSlotView();
            CLoader& loader = CurrentLoader();
            if (MissingPackageImage()) {
                code = result::kEmptyImage;
            } else {
                sending();
                if (m_nImageKind == 1)
                    code = loader.UploadImageRouted(m_nConfig, m_nTargetPort, progress);
                else
                    code = loader.ANT_L::CLoader::UploadImageProbed(RoutingCode(m_nTargetPort, m_nConfig), progress,
                                                                    nullptr);
                counts = loader.counts;
            }
        } else {
            if (progress)
                progress->SetBusy(std::string(texts::kStepBootloaderGeneration));
            const int answer = DetectImageVariant();
            if (m_pLink->Gone()) {
                code = result::kNoReply; // as above: the port went during the generation probe
            } else {
                m_nImageKind = answer;
                RefreshSlotView();
                WriteControls();
                CLoader& loader = CurrentLoader();
                const bool missing = MissingPackageImage();
                if (missing)
                    code = result::kEmptyImage;
                else
                    sending();
                if (missing) {
                    // nothing goes out: the package has no image for this bootloader
                } else if (m_nImageKind == 0) {
                    if (type == 0)
                        code = loader.R7::CLoader::UploadImage(m_nConfig, progress);
                    else if (type == 1 || type == 2)
                        code = loader.ANT_J::CLoader::UploadImage(m_nConfig, progress);
                    else
                        code = loader.ANT_L::CLoader::UploadImageProbed(m_nConfig, progress, nullptr);
                } else {
                    if (type == 0)
                        code = loader.R7_X::CLoader::UploadImageProbed(m_nConfig, progress, nullptr);
                    else
                        code = loader.UploadImageRouted(m_nConfig, m_nTargetPort, progress);
                }
                counts = loader.counts;
            }
        }
    }
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
    return code;
}

void CSkymontDlg::OnExecute()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    UploadPower power(m_env);
    if (!power.Allows())
        return;
    m_strPowerAtStart = power.StateText();
    ReadControls();
    ExecuteCurrent();
    WriteControls();
    ShowLinkClosed(); // the link is closed now, also while the power-cycle message is up
    m_env.prompt->Message(std::string(texts::kPowerCycle));
}

void CSkymontDlg::ExecuteCurrent()
{
    m_pLink->TraceNote("execute", TraceHeader("execute"));
    int sent[2] = {-1, -1}; // start requests written at each speed; -1: the port did not open
    for (int i = 0; i < 2; ++i) {
        CLoader& loader = CurrentLoader();
        loader.ClosePort();
        m_env.clock->SleepMs(50);
        if (loader.OpenPort(m_nComPort + 1, kExecuteBauds[i])) {
            sent[i] = 0;
            for (int n = 0; n < 3; ++n) {
                const int written = m_nDdxAntennaType == 0 ? loader.R7::CLoader::SendExecute(m_nConfig)
                                                           : loader.CLoader::SendExecute(m_nConfig);
                sent[i] += written != 0 ? 1 : 0;
            }
            loader.ClosePort();
            m_bConnected = 0;
        }
    }
    m_pLink->TraceNote("execute", ExecuteTraceEnd(sent));
    // Neither line speed opened the port: the status line says why (the power-cycle box follows).
    if (sent[0] < 0 && sent[1] < 0)
        m_view.ShowPortNotOpened(
            Format(texts::kPortCannotBeOpened, m_nComPort + 1, m_pLink->LastOpenReason().c_str()));
}

std::string CSkymontDlg::ExecuteTraceEnd(const int sent[2])
{
    if (sent[0] == 3 && sent[1] == 3)
        return "end: the start request sent three times at 19200 and at 57600 baud";
    std::string text = "end: the start request";
    for (int i = 0; i < 2; ++i) {
        text += Format(i == 0 ? " at %d baud " : "; at %d baud ", kExecuteBauds[i]);
        if (sent[i] < 0)
            text += "not sent: the port could not be opened";
        else if (sent[i] == 0)
            text += "not sent: every write failed";
        else
            text += Format("sent %d of 3 times", sent[i]);
    }
    return text;
}
