/*
 * Waits for the target processor to answer through the chosen ACU port. OnInitDialog sets the
 * texts and starts the open timer. OnOpenTimer retries the COM port until it opens, then hands
 * over to the detect timer. OnDetectTimer then reopens the port, selects the ACU port and probes
 * through Detect on each tick.
 */
#include "console/dialogs/CheckPortDlg.h"

#include "base/CommonTexts.h"
#include "base/Format.h"
#include "console/ConsoleTexts.h"
#include "console/SkymontDlg.h"
#include "console/TargetProcessors.h"
#include "link/SerialPort.h"

namespace ANT_L {

namespace {
constexpr int kBaud = 57600;
}

CCheckPortDlg::CCheckPortDlg(CSkymontDlg& console, int modelType, std::string productName)
    : m_console(console), m_nModelType(modelType), m_strProductName(std::move(productName))
{
}

int CCheckPortDlg::ModelTypeOf(const std::string& model)
{
    // The group decides which bootloader probes Detect runs; any other name gives 3, which Detect
    // never accepts.
    if (model == "L440" || model == "L450" || model == "L80")
        return 0;
    if (model == "L60" || model == "L790X" || model == "L400" || model == "J790XH")
        return 1;
    if (model == "Z60HD")
        return 2;
    return 3;
}

void CCheckPortDlg::OnInitDialog()
{
    const std::string port(common::kPortNames[m_console.m_nTargetPort == 1 ? 1 : 0]);
    const int comNumber = m_console.m_nComPort + 1;
    m_strNotAvailable = Format(texts::kPortNotAvailable117, port.c_str(), comNumber);
    m_strDetecting = Format(texts::kDetectingPort119, port.c_str(), port.c_str());
    m_strPower = std::string(texts::kCheckPower137);

    SetButtons({{"Cancel", DialogButton::Cancel}});
    SetTitle(Format(texts::kWaitingTitle, m_console.View().ProgramBaseName().c_str(), port.c_str()));
    SetText(m_strPower);
    SetAnimating(true);
    StartTimer(kOpenTimer, kOpenPeriodMs);
    // The console view's probe timer is stopped for the whole check; this dialog never restarts
    // it.
    m_console.View().StopTimer(kProbeTimer);
}

void CCheckPortDlg::OnTimer(int id)
{
    if (Ended())
        return;
    if (id == kOpenTimer)
        OnOpenTimer();
    else if (id == kDetectTimer)
        OnDetectTimer();
}

void CCheckPortDlg::OnOpenTimer()
{
    SetText(m_strPower);
    // On failure the open timer keeps running, so the open is tried again on its next tick while
    // the not-available text shows.
    if (!m_console.CurrentLoader().OpenPort(m_console.m_nComPort + 1, kBaud)) {
        SetText(m_strNotAvailable);
        return;
    }
    StopTimer(kOpenTimer);
    StartTimer(kDetectTimer, kDetectPeriodMs);
}

bool CCheckPortDlg::Detect(int probe)
{
    ::CLoader& loader = m_console.CurrentLoader();
    // Only type 0 uses `probe`; types 1 and 2 ask bootloaders 3 and 2 directly. For type 1 with an
    // unknown product name, an answer on 2 while 3 gives -1 turns the model into type 2, which
    // ModelType then reports.
    switch (m_nModelType) {
    case 0:
        return loader.ANT_L::CLoader::WakeTarget(probe) || loader.IdentifyBootloader(probe, 0) == 1;
    case 1:
        if (loader.IdentifyBootloader(3, 0) >= 0 && loader.IdentifyBootloader(2, 0) >= 0)
            return true;
        if (m_strProductName == "unknown" && loader.IdentifyBootloader(2, 0) >= 0 &&
            loader.IdentifyBootloader(3, 0) == -1) {
            m_nModelType = 2;
            return true;
        }
        return false;
    case 2:
        return loader.IdentifyBootloader(2, 0) >= 0;
    default:
        return false;
    }
}

void CCheckPortDlg::OnDetectTimer()
{
    const bool dnPort = m_console.m_nTargetPort == 1;
    int probe = -1;
    // PC Port: types 0 and 2 probe 2, type 1 probes 3, and type 3 keeps -1. DN Port: antenna type
    // 2 probes 0, any other type probes 1.
    if (!dnPort) {
        if (m_nModelType == 0 || m_nModelType == 2)
            probe = 2;
        else if (m_nModelType == 1)
            probe = 3;
    } else {
        probe = m_console.m_nDdxAntennaType == 2 ? 0 : 1;
    }

    SetText(m_strPower);
    // The console's link is closed and the loader's port reopened on every tick, so each probe
    // starts from a fresh open.
    m_console.Link().Close();
    ::CLoader& loader = m_console.CurrentLoader();
    if (!loader.OpenPort(m_console.m_nComPort + 1, kBaud)) {
        SetText(m_strNotAvailable);
        return;
    }
    m_console.SendPortSelect();

    Clock& clock = *m_console.GetEnv().clock;
    const bool found = Detect(probe);
    // A target found through the DN Port that also wakes on probe 2 counts as answering on the PC
    // Port, so that tick does not succeed.
    if (found && dnPort) {
        clock.SleepMs(10);
        if (loader.ANT_L::CLoader::WakeTarget(2)) {
            // The processor answered through the PC Port instead: keep detecting.
            SetText(m_strDetecting);
            clock.SleepMs(10);
            return;
        }
    }
    if (found) {
        // On success the port is left open for the console.
        m_console.m_bConnected = 1;
        m_console.WriteControls();
        StopTimer(kDetectTimer);
        EndDialog(DialogResult::Ok);
        return;
    }
    clock.SleepMs(10);
}

void CCheckPortDlg::OnButton(DialogButton)
{
    if (Ended())
        return;
    StopTimer(kDetectTimer);
    // Cancel closes the port that the timers opened.
    m_console.CurrentLoader().ClosePort();
    EndDialog(DialogResult::Cancel);
}

} // namespace ANT_L
