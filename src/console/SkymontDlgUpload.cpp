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

    // After a package the box lists what the run will write and offers EXECUTE after each processor.
    const PromptAnswer answer =
        m_plan ? m_env.prompt->ShowWithChoice(std::string(texts::kUploadQuestion), PlanUploadSummary(),
                                              std::string(texts::kUploadQuestionTitle), PromptIcon::Warning,
                                              PromptButtons::OkCancel, std::string(texts::kPlanExecuteChoice),
                                              m_bPlanExecute)
               : m_env.prompt->ShowWithDetail(std::string(texts::kUploadQuestion), UploadSummary(),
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
    m_bUploadPortGone = false;
    CUploadDlg window(m_view);
    window.SetText(std::string(m_nImageKind == 2 ? texts::kLibraryUploading : texts::kProgramUploading));
    m_view.StopTimer(kProbeTimer);
    UploadRecorder record(*this);
    UploadMeter meter(*window.ProgressBar(), *m_env.clock, MeterWork());
    const uint32_t startMs = m_env.clock->NowMs();
    m_pLink->TraceNote("upload", TraceHeader("upload"));
    m_strMissingImage.clear();
    const uint8_t code = RunUpload(&meter);

    std::string outcome =
        m_nImageKind == 2 ? CEEPROMLoader::ResultMessage(code) : CLoader::ResultText(code, m_nImageKind);
    if (!m_strMissingImage.empty())
        outcome = m_strMissingImage; // a package without the image this bootloader takes: nothing was sent
    const bool success = code == result::kWritten || code == library::kWritten || code == result::kEepromErased;
    // A failure on a port that went away meanwhile (the adapter pulled) is said as such, beside the
    // outcome: by the window, the command line and the history.
    m_bUploadPortGone = !success && (m_pLink->Gone() || record.DeviceGone());
    meter.Finish(success); // the bar and its line as the upload ended, shown with the outcome
    window.SetText(outcome);
    m_pLink->TraceNote("upload", TraceFooter(code, outcome, ElapsedMs(startMs, m_env.clock->NowMs())));
    record.Finish(code, outcome, success,
                  m_bUploadPortGone ? Format(texts::kPortGoneDuringUpload, m_nComPort + 1) : std::string());
    m_env.clock->SleepMs(1000);
    m_view.SetLamp(LampId::Result, success ? Lamp::Cyan : Lamp::Red);

    RefreshSlotView();
    WriteControls();
    window.Destroy();
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);

    StepOutcome result;
    result.state = success ? StepOutcome::Written : StepOutcome::Failed;
    result.code = code;
    result.outcome = outcome;
    if (m_bUploadPortGone)
        result.outcome = Format(texts::kPortGoneDuringUpload, m_nComPort + 1) + " " + outcome;
    if (success)
        result.version = SlotVersionText(CurrentSlot());
    return result;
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
    const int port = std::clamp(m_nTargetPort, 0, CFirmwareSlots::kPorts - 1);
    const int config = std::clamp(m_nConfig, 0, CFirmwareSlots::kConfigs - 1);
    for (int kind = 0; kind < 2; ++kind) {
        const CFirmwareSlot& slot = m_slots.at(kind, port, config);
        if (slot.loader.imageLength > 0)
            text += "\n" + Format("file for %s: %s, version %s, SHA-256 %s", kind == 0 ? "an old bootloader" : "a new bootloader",
                                  slot.file.c_str(), SlotVersionText(slot).empty() ? "unknown" : SlotVersionText(slot).c_str(),
                                  slot.sha256.c_str());
    }
    return text;
}

std::string CSkymontDlg::TraceImage()
{
    if (m_nImageKind == 2)
        return Format("sends the library %s, version %s, %d pages", m_pLibrary->m_strFile.c_str(),
                      m_pLibrary->m_strVersion.c_str(), m_pLibrary->UsedPageCount());
    const CFirmwareSlot& slot = CurrentSlot();
    return Format("sends the %s image of %s: version %s, %d bytes, checksum %04Xh, SHA-256 %s",
                  m_nImageKind == 1 ? "FW/X" : "FW/A", slot.file.c_str(),
                  SlotVersionText(slot).empty() ? "unknown" : SlotVersionText(slot).c_str(), slot.loader.imageLength,
                  static_cast<unsigned>(slot.loader.checksum), slot.sha256.c_str());
}

std::string CSkymontDlg::TraceFooter(uint8_t code, const std::string& outcome, uint32_t elapsedMs)
{
    const TransferCounts counts = m_nImageKind == 2 ? m_pLibrary->m_counts : CurrentLoader().counts;
    std::string shown = outcome;
    for (char& c : shown)
        if (c == '\r' || c == '\n')
            c = ' ';
    return Format("end: result %02X \"%s\", %d %s sent, %d resent, %.1f s", code, shown.c_str(), counts.sent,
                  m_nImageKind == 2 ? "pages" : "blocks", counts.resent, static_cast<double>(elapsedMs) / 1000.0);
}

UploadMeter::Work CSkymontDlg::MeterWork()
{
    UploadMeter::Work work;
    work.prefix = m_strPlanPrefix;
    work.laterUnits = m_nPlanLaterBlocks;
    if (m_nImageKind == 2) {
        // The bar's range is the library's used pages: what is left is the rest of it.
        CEEPROMLoader& lib = *m_pLibrary;
        work.unit = "page";
        work.lineUnitUs = LinePacketUs(library::kPacketSize, kUploadBaud);
        work.counts = [&lib]() { return lib.m_counts; };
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
    // Only a package run may meet a bootloader for which it carries no image; a single file's empty
    // slot is refused by the transfer itself, as before.
    if (!m_pPlanRun || CurrentLoader().imageLength > 0)
        return false;
    const std::string token(targets::kTokens[std::clamp(m_nTargetPort, 0, 1)][std::clamp(m_nConfig, 0, 4)]);
    m_strMissingImage = Format("%s: the package has no %s image for its %s bootloader", token.c_str(),
                               m_nImageKind == 1 ? "FW/X" : "FW/A", m_nImageKind == 1 ? "new" : "old");
    m_pLink->TraceNote("upload", m_strMissingImage + ": nothing is sent");
    return true;
}

uint8_t CSkymontDlg::RunUpload(Progress* progress)
{
    m_view.StopTimer(kProbeTimer);
    ReadControls();
    m_env.clock->SleepMs(100);

    uint8_t code = result::kTargetSilent;
    const int kindBeforeProbe = m_nImageKind;
    if (progress)
        progress->SetBusy(std::string(texts::kStepFindingBootloader));
    if (ProbeTarget()) {
        m_env.clock->SleepMs(100);
        const int type = m_nDdxAntennaType;
        if (m_nImageKind == 2) {
            CEEPROMLoader& lib = *m_pLibrary;
            m_pLink->TraceNote("upload", TraceImage());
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
        } else if (type == 5) {
            // The image sent must be the one for the bootloader generation that just answered.
            if (m_nImageKind != kindBeforeProbe)
                RefreshSlotView();
            CLoader& loader = CurrentLoader();
            if (MissingPackageImage())
                code = result::kEmptyImage;
            else if (m_pLink->TraceNote("upload", TraceImage()), m_nImageKind == 1)
                code = loader.UploadImageRouted(m_nConfig, m_nTargetPort, progress);
            else
                code = loader.ANT_L::CLoader::UploadImageProbed(RoutingCode(m_nTargetPort, m_nConfig), progress,
                                                                nullptr);
        } else {
            if (progress)
                progress->SetBusy(std::string(texts::kStepBootloaderGeneration));
            m_nImageKind = DetectImageVariant();
            RefreshSlotView();
            WriteControls();
            CLoader& loader = CurrentLoader();
            if (MissingPackageImage()) {
                code = result::kEmptyImage;
            } else if (m_pLink->TraceNote("upload", TraceImage()), m_nImageKind == 0) {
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
    ReadControls();
    ExecuteCurrent();
    WriteControls();
    ShowLinkClosed(); // the link is closed now, also while the power-cycle message is up
    m_env.prompt->Message(std::string(texts::kPowerCycle));
}

void CSkymontDlg::ExecuteCurrent()
{
    m_pLink->TraceNote("execute", TraceHeader("execute"));
    for (int baud : kExecuteBauds) {
        CLoader& loader = CurrentLoader();
        loader.ClosePort();
        m_env.clock->SleepMs(50);
        if (loader.OpenPort(m_nComPort + 1, baud)) {
            for (int n = 0; n < 3; ++n) {
                if (m_nDdxAntennaType == 0)
                    loader.R7::CLoader::SendExecute(m_nConfig);
                else
                    loader.CLoader::SendExecute(m_nConfig);
            }
            loader.ClosePort();
            m_bConnected = 0;
        }
    }
    m_pLink->TraceNote("execute", "end: the start request sent three times at 19200 and at 57600 baud");
}
