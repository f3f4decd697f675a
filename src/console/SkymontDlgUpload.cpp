#include "console/SkymontDlg.h"

#include "console/BusyScope.h"
#include "console/ConsoleTexts.h"
#include "console/TargetProcessors.h"
#include "console/UploadRecorder.h"
#include "console/dialogs/UploadDlg.h"
#include "library/EEPROMLoader.h"

// "UPLOAD" and "EXECUTE".

namespace {

constexpr int kExecuteBauds[2] = {19200, 57600};

} // namespace

void CSkymontDlg::OnUpload()
{
    BusyScope busy(*this);
    if (!busy)
        return;

    if (m_env.prompt->Show(std::string(texts::kUploadQuestion), std::string(texts::kUploadQuestionTitle),
                           PromptIcon::Warning, PromptButtons::OkCancel) != PromptAnswer::Ok)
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
    const uint8_t code = RunUpload(window.ProgressBar());

    const std::string outcome =
        m_nImageKind == 2 ? CEEPROMLoader::ResultMessage(code) : CLoader::ResultText(code, m_nImageKind);
    window.SetText(outcome);
    const bool success = code == result::kWritten || code == library::kWritten || code == result::kEepromErased;
    record.Finish(code, outcome, success);
    m_env.clock->SleepMs(1000);
    m_view.SetLamp(LampId::Result, success ? Lamp::Cyan : Lamp::Red);

    RefreshSlotView();
    WriteControls();
    window.Destroy();
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
}

uint8_t CSkymontDlg::RunUpload(Progress* progress)
{
    m_view.StopTimer(kProbeTimer);
    ReadControls();
    m_env.clock->SleepMs(100);

    uint8_t code = result::kTargetSilent;
    const int kindBeforeProbe = m_nImageKind;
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
