#pragma once
#include <QString>
#include <cstdint>
#include <optional>

// What the window keeps for the user between runs, beside "ANT_TYPE" (CSkymontWindow::StoreAntType)
// in the same user settings (organisation "Uvqwkhdvt Enytarudvspp", application "Skymont"; on
// Windows the registry key of that name): the COM port and the folder of the last file chosen,
// which the next start uses. Failed writes are ignored.
namespace settings {

// "COM_PORT": n of the COMn last chosen; nothing when none was kept or it is no port 1-20.
std::optional<int> ComPort();
void StoreComPort(int number);

// "FILE_FOLDER": the folder of the file last chosen with TARGET FILE; empty when none was kept.
QString FileFolder();
void StoreFileFolder(const QString& folder);

// "REPORT_FOLDER": the folder a report or export of the upload history was last saved in; empty
// when none was kept.
QString ReportFolder();
void StoreReportFolder(const QString& folder);

// "MIN_BATTERY": on battery, the level in percent below which an upload does not start unless
// the engineer uploads anyway; 25 when none (or no level 0-100) is kept. Set by hand only.
int MinBattery();

} // namespace settings
