#pragma once
#include <cstdint>
#include <string>

#include "base/UploadHistory.h"
#include "console/UploadOutcome.h"

class CSkymontDlg;

// Records one UPLOAD in the console's upload history: made as the upload starts (when the time,
// the port and the device behind it are noted, before an adapter can be pulled), finished with
// the upload's outcome. Does nothing when the console has no history.
class UploadRecorder {
public:
    explicit UploadRecorder(CSkymontDlg& console);
    // Adds the record of `outcome`; tells the user once when the history cannot be written.
    void Finish(const UploadOutcome& outcome);

private:
    CSkymontDlg& m_console;
    UploadRecord m_record;
};

// "2025-03-01T14:02:33Z" for the current time.
std::string UtcTimestampNow();
