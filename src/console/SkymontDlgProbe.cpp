#include "console/SkymontDlg.h"

#include <memory>

#include "console/BusyScope.h"
#include "console/ConsoleTexts.h"
#include "link/SerialPort.h"

// The probe timer: asking the target whether its bootloader answers, and which image kind it takes.

void CSkymontDlg::OnTimer(int id)
{
    if (id != kProbeTimer)
        return;
    BusyScope busy(*this);
    if (!busy)
        return;
    OnProbeTimer();
}

void CSkymontDlg::OnProbeTimer()
{
    m_view.StopTimer(kProbeTimer);
    // One round of the idle polling: a trace counts the rounds that go alike in one line.
    m_pLink->TracePurpose(CSerialPort::kTracePolling);
    const bool ok = ProbeTarget();
    m_pLink->TracePurpose("");
    m_view.SetLamp(LampId::Device, ok ? Lamp::Cyan : Lamp::Grey);
    // UPLOAD and EXECUTE also need a loaded file: after a refused selection they stay disabled.
    m_view.EnableUpload(ok && UploadReady());
    m_view.EnableExecute(ok && UploadReady());
    m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
}

bool CSkymontDlg::ProbeTarget()
{
    CLoader& loader = CurrentLoader();
    switch (m_nDdxAntennaType) {
    case 0:
        return loader.R7::CLoader::Handshake(m_nConfig);
    case 1:
    case 2:
    case 4:
        return loader.ANT_J::CLoader::Handshake(m_nConfig);
    case 3:
        return loader.ANT_L::CLoader::WakeTarget(m_nConfig) || loader.IdentifyBootloader(m_nConfig, 0) == 1;
    case 5: {
        const int answer = DetectImageVariant();
        if (answer < 0)
            return false;
        if (m_nImageKind != 2 && m_nImageKind != answer) {
            m_nImageKind = answer;
            WriteControls();
        }
        return true;
    }
    default:
        return false;
    }
}

int CSkymontDlg::DetectImageVariant()
{
    // Types 0-4 ask with a probe upload of one block of 0xFF on a loader of its own; a newer
    // bootloader accepts it.
    std::unique_ptr<CLoader> probeLoader;
    int probeFlag = 1;
    if (m_nDdxAntennaType != 5) {
        probeLoader = std::make_unique<CLoader>(m_pLink);
        probeLoader->link = m_pLink;
        probeLoader->env = m_env;
        probeLoader->SetImage(std::string(256, '\xFF'), 0xFF * 256, 0);
        probeLoader->blockCount = 2;
    }
    // Type 5 repeats the same identification at once (each attempt purges the line first): the
    // attempts go out 20 ms apart, and only after the last one is a late answer waited out.
    auto attempt = [&]() -> int {
        if (m_nDdxAntennaType == 5)
            return CurrentLoader().IdentifyBootloaderKeepingLate(m_nConfig, m_nTargetPort);
        const uint8_t code =
            m_nDdxAntennaType == 0
                ? probeLoader->R7_X::CLoader::UploadImageProbed(m_nConfig, m_view.MainProgress(), &probeFlag)
                : probeLoader->ANT_L::CLoader::UploadImageProbed(m_nConfig, m_view.MainProgress(), &probeFlag);
        return code == result::kWritten ? 1 : 0;
    };

    m_pLink->TracePurpose("generation probe");
    int answer = attempt();
    for (int n = 1; n < 3; ++n) {
        // A port that is gone answers no more rounds: the probe ends now.
        if (m_pLink->Gone())
            break;
        m_env.clock->SleepMs(20);
        const int next = attempt();
        const bool differs = next != answer;
        answer = next;
        if (differs)
            break;
    }
    if (m_nDdxAntennaType == 5 && answer < 0)
        CurrentLoader().DropLateIdentifyAnswer();
    m_pLink->TracePurpose("");
    return answer;
}
