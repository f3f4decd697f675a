#pragma once
#include <string>

#include "console/dialogs/ModalDialog.h"

namespace ANT_L {

// The USB placement confirmation: asks whether the USB cable is plugged into the chosen ACU port,
// showing where that port is. OK or Cancel; closing the window is Cancel.
class CUsbPlaceDlg : public CModalDialog {
public:
    CUsbPlaceDlg(int targetPort, std::string programBaseName);

    DialogKind Kind() const override { return DialogKind::UsbPlacement; }
    void OnInitDialog() override;
    void OnTimer(int) override {}
    void OnButton(DialogButton button) override;

    int TargetPort() const { return m_nTargetPort; }

private:
    int m_nTargetPort;
    std::string m_strBaseName;
};

} // namespace ANT_L
