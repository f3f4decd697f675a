/*
 * Asks whether the USB cable is in the chosen ACU port and shows that port's picture. It runs no
 * timers and ends on the first button press.
 */
#include "console/dialogs/UsbPlaceDlg.h"

#include "base/CommonTexts.h"
#include "base/Format.h"
#include "console/ConsoleTexts.h"
#include "console/TargetProcessors.h"

namespace ANT_L {

CUsbPlaceDlg::CUsbPlaceDlg(int targetPort, std::string programBaseName)
    : m_nTargetPort(targetPort), m_strBaseName(std::move(programBaseName))
{
}

void CUsbPlaceDlg::OnInitDialog()
{
    // Any target port other than 1 is shown as the PC Port.
    const bool dn = m_nTargetPort == 1;
    SetButtons({{"OK", DialogButton::Ok}, {"CANCEL", DialogButton::Cancel}});
    SetTitle(m_strBaseName + std::string(texts::kConfirmTitleSuffix));
    SetText(Format(texts::kUsbCableQuestion133, std::string(common::kPortNames[dn ? 1 : 0]).c_str()));
    SetPicture(dn ? PortPicture::DnPort : PortPicture::PcPort);
    SetQuestionIcon(true);
}

void CUsbPlaceDlg::OnButton(DialogButton button)
{
    // Presses that come after the dialog has ended leave its result unchanged.
    if (!Ended())
        EndDialog(button == DialogButton::Ok ? DialogResult::Ok : DialogResult::Cancel);
}

} // namespace ANT_L
