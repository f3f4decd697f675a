#pragma once
#include <cstdint>
#include <string>

#include "base/UploadHistory.h"

class CSkymontDlg;

// Records one UPLOAD in the console's upload history: made as the upload starts (when the time,
// the port and the device behind it are noted, before an adapter can be pulled), finished with
// the result. Does nothing when the console has no history.
class UploadRecorder {
public:
    explicit UploadRecorder(CSkymontDlg& console);
    // Adds the record; tells the user once when the history cannot be written. portGone: the line
    // that says the port went away during the upload, empty when it did not.
    void Finish(uint8_t code, const std::string& outcome, bool success, const std::string& portGone = {});
    // True when the device that stood for the COM port as the upload began is not there now.
    bool DeviceGone() const;

private:
    CSkymontDlg& m_console;
    UploadRecord m_record;
    uint32_t m_startMs = 0;
    std::string m_device; // the device path of the COM port as the upload began
};

// "2025-03-01T14:02:33Z" for the current time.
std::string UtcTimestampNow();
