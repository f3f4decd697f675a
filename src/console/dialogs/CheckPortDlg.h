#pragma once
#include <string>

#include "console/dialogs/ModalDialog.h"

class CSkymontDlg;

namespace ANT_L {

// The port check: after a connect it reopens the link until the target processor answers through
// the chosen ACU port. Timer 3 (every 2 s) opens the COM port; timer 2 (every 1 s) then reopens
// it, selects the ACU port and probes the target. It has no time limit: it ends with OK when the
// target answered (the link is left open and the console's CONNECT is set) or with Cancel.
class CCheckPortDlg : public CModalDialog {
public:
    static constexpr int kOpenTimer = 3;
    static constexpr int kOpenPeriodMs = 2000;
    static constexpr int kDetectTimer = 2;
    static constexpr int kDetectPeriodMs = 1000;

    CCheckPortDlg(CSkymontDlg& console, int modelType, std::string productName = "unknown");

    // 0 "L440", "L450", "L80"; 1 "L60", "L790X", "L400", "J790XH"; 2 "Z60HD"; 3 any other name.
    static int ModelTypeOf(const std::string& model);

    DialogKind Kind() const override { return DialogKind::PortCheck; }
    void OnInitDialog() override;
    void OnTimer(int id) override;
    void OnButton(DialogButton button) override;

    int ModelType() const { return m_nModelType; }

private:
    void OnOpenTimer();
    void OnDetectTimer();
    bool Detect(int probe);

    CSkymontDlg& m_console;
    int m_nModelType;
    std::string m_strProductName;
    std::string m_strNotAvailable;
    std::string m_strDetecting;
    std::string m_strPower;
};

} // namespace ANT_L
