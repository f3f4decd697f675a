/*
 * Wraps the console view's upload window, which the constructor creates. m_bOpen lets Destroy act
 * only once and makes SetText do nothing once the window is gone.
 */
#include "console/dialogs/UploadDlg.h"

#include "console/ConsoleTexts.h"
#include "console/ConsoleView.h"

CUploadDlg::CUploadDlg(ConsoleView& view) : m_view(view)
{
    m_view.CreateUploadWindow(std::string(texts::kUploadWindowTitle));
    m_bOpen = true;
}

CUploadDlg::~CUploadDlg() { Destroy(); }

void CUploadDlg::SetText(const std::string& text)
{
    if (m_bOpen)
        m_view.SetUploadText(text);
}

Progress* CUploadDlg::ProgressBar() { return m_view.UploadProgress(); }

void CUploadDlg::Destroy()
{
    if (m_bOpen) {
        m_bOpen = false;
        m_view.DestroyUploadWindow();
    }
}
