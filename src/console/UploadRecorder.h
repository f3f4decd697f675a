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
    // Adds the record; tells the user once when the history cannot be written.
    void Finish(uint8_t code, const std::string& outcome, bool success);

private:
    CSkymontDlg& m_console;
    UploadRecord m_record;
    uint32_t m_startMs = 0;
};

// "2025-03-01T14:02:33Z" for the current time.
std::string UtcTimestampNow();
