#include "console/SkymontDlg.h"

#include <algorithm>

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
        const std::string version = m_nImageKind == 2 ? m_pLibrary->m_strVersion : m_strVersion;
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

    if (m_env.prompt->ShowWithDetail(std::string(texts::kUploadQuestion), UploadSummary(),
                                     std::string(texts::kUploadQuestionTitle), PromptIcon::Warning,
                                     PromptButtons::OkCancel) != PromptAnswer::Ok)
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

    CUploadDlg window(m_view);
    window.SetText(std::string(m_nImageKind == 2 ? texts::kLibraryUploading : texts::kProgramUploading));
    m_view.StopTimer(kProbeTimer);
    UploadRecorder record(*this);
    UploadMeter meter(*window.ProgressBar(), *m_env.clock, MeterWork());
    const uint8_t code = RunUpload(&meter);

    const std::string outcome =
        m_nImageKind == 2 ? CEEPROMLoader::ResultMessage(code) : CLoader::ResultText(code, m_nImageKind);
    const bool success = code == result::kWritten || code == library::kWritten || code == result::kEepromErased;
    meter.Finish(success); // the bar and its line as the upload ended, shown with the outcome
    window.SetText(outcome);
    record.Finish(code, outcome, success);
    m_env.clock->SleepMs(1000);
    m_view.SetLamp(LampId::Result, success ? Lamp::Cyan : Lamp::Red);

    RefreshSlotView();
    WriteControls();
    window.Destroy();
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
}

UploadMeter::Work CSkymontDlg::MeterWork()
{
    UploadMeter::Work work;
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
            if (m_nImageKind == 1)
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
            if (m_nImageKind == 0) {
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
    WriteControls();
    ShowLinkClosed(); // the link is closed now, also while the power-cycle message is up
    m_env.prompt->Message(std::string(texts::kPowerCycle));
}
