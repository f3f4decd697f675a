#include "console/SkymontDlg.h"

#include "console/BusyScope.h"
#include "console/ConsoleTexts.h"
#include "base/Format.h"
#include "console/dialogs/CheckPortDlg.h"
#include "console/dialogs/UsbPlaceDlg.h"
#include "link/SerialPort.h"

// "CONNECT", the COM port selector, the port select message and the USB placement question.

namespace {

constexpr int kLinkBaud = 57600;

// The console's model name for the port check, by antenna type (it keeps none of its own).
int PortCheckModelType(int antennaType)
{
    return ANT_L::CCheckPortDlg::ModelTypeOf(antennaType == 2 ? "Z60HD" : "L80");
}

} // namespace

void CSkymontDlg::OnConnect()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    Connect();
}

void CSkymontDlg::OnComPortChanged()
{
    BusyScope busy(*this);
    if (!busy)
        return;
    ReadControls();
    m_bConnected = 1;
    WriteControls();
    Connect();
}

void CSkymontDlg::ApplyLinkState()
{
    if (m_bConnected == 0) {
        m_view.StopTimer(kProbeTimer);
        CurrentLoader().ClosePort();
        ShowLinkClosed();
        return;
    }
    if (CurrentLoader().OpenPort(m_nComPort + 1, kLinkBaud)) {
        SendPortSelect();
        m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
    } else {
        m_bConnected = 0;
        m_bOpenFailed = true;
        m_view.StopTimer(kProbeTimer);
        ShowLinkClosed();
    }
}

void CSkymontDlg::ShowLinkClosed()
{
    // No probe runs on a closed link: nothing answers, so nothing may look as if it did.
    m_view.SetLamp(LampId::Device, Lamp::Grey);
    m_view.EnableUpload(false);
    m_view.EnableExecute(false);
}

void CSkymontDlg::SendPortSelect()
{
    const std::string_view text = texts::kPortSelect[m_nTargetPort == 1 ? 1 : 0];
    m_pLink->Write(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int>(text.size()));
    m_env.clock->SleepMs(10);
    const uint8_t terminator = 0x00;
    m_pLink->Write(&terminator, 1);
    m_env.clock->SleepMs(70);
    m_nLinkPort = m_nTargetPort == 1 ? 1 : 0;
}

void CSkymontDlg::Connect()
{
    const int wasConnected = m_bConnected;
    m_bOpenFailed = false;
    CurrentLoader().ClosePort();
    ReadControls();

    if (!CheckAntennaTypeKnown() || !CheckAntennaTypeSupported()) {
        m_bConnected = 0;
    } else {
        ReadControls();
        ApplyLinkState();
        WriteControls();
        const std::string notOpened =
            m_bOpenFailed ? Format(texts::kPortCannotBeOpened, m_nComPort + 1, m_pLink->LastOpenReason().c_str())
                          : std::string();
        // The box keeps its own text; why the port would not open is the line under it (a port
        // that went away and is ticked again says "No such file or directory" there).
        if (wasConnected != 1 && m_bConnected == 0)
            m_env.prompt->ShowWithDetail(Format(texts::kComPortOpenError, m_nComPort + 1), notOpened, "",
                                         PromptIcon::None, PromptButtons::Ok);
        // Whatever road opened it (CONNECT, the selector, the placement question, a package run),
        // a port that would not open says why in the status line, beside any box.
        if (m_bOpenFailed)
            m_view.ShowPortNotOpened(notOpened);

        if ((m_nDdxAntennaType == 2 || m_nDdxAntennaType == 3) && m_bConnected == 1) {
            m_view.StopTimer(kProbeTimer);
            CurrentLoader().ClosePort();
            ANT_L::CCheckPortDlg check(*this, PortCheckModelType(m_nDdxAntennaType));
            if (m_view.RunModal(check) != DialogResult::Ok) {
                CurrentLoader().ClosePort();
                m_bConnected = 0;
            } else {
                m_view.StartTimer(kProbeTimer, kProbeTimerPeriodMs);
            }
        }
    }
    m_view.SetLamp(LampId::Device, Lamp::Grey);
    m_view.EnableUpload(false);
    m_view.EnableExecute(false);
    WriteControls();
}

bool CSkymontDlg::ConfirmUsbPlacement()
{
    const int type = m_nDdxAntennaType;
    if (type < 2 || type > 5)
        return true;
    CurrentLoader().ClosePort();
    ANT_L::CUsbPlaceDlg dialog(m_nTargetPort, m_view.ProgramBaseName());
    if (m_view.RunModal(dialog) != DialogResult::Ok) {
        m_bConnected = 0;
        m_nPreselectedType = -1;
        m_nDdxAntennaType = -1;
        // The file is forgotten: the target group no longer shows its processor or version.
        m_strVersion.clear();
        m_view.SetTargetName("");
        RefreshSlotView();
        WriteControls();
        Connect();
        return false;
    }
    m_bConnected = 1;
    WriteControls();
    Connect(); // a port that would not open says why, though the engineer has just said the cable is in
    return true;
}
