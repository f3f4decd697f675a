#pragma once
#include <string>

class ConsoleView;
class Progress;

// The modeless upload window ("Uploading...."): a text line over a progress bar, shown while an
// upload runs. Created and shown by the constructor, destroyed by Destroy or the destructor.
class CUploadDlg {
public:
    explicit CUploadDlg(ConsoleView& view);
    ~CUploadDlg();
    CUploadDlg(const CUploadDlg&) = delete;
    CUploadDlg& operator=(const CUploadDlg&) = delete;

    void SetText(const std::string& text);
    Progress* ProgressBar();
    void Destroy();

private:
    ConsoleView& m_view;
    bool m_bOpen = false;
};
