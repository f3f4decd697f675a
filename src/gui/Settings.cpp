/*
 * Reads and writes the console's kept choices in the user settings; each call opens its own
 * QSettings under the same organisation and application names. The readers check what they find:
 * ComPort yields nothing and MinBattery falls back to 25 when a value is missing, not a number or
 * out of range, while the folder readers return the kept text as it stands.
 */
#include "gui/Settings.h"

#include <QSettings>

namespace settings {
namespace {

const QString kOrganisation = QStringLiteral("Uvqwkhdvt Enytarudvspp");
const QString kApplication = QStringLiteral("Skymont");
const QString kComPort = QStringLiteral("COM_PORT");
const QString kFileFolder = QStringLiteral("FILE_FOLDER");
const QString kReportFolder = QStringLiteral("REPORT_FOLDER");
const QString kMinBattery = QStringLiteral("MIN_BATTERY");

// A folder kept under `key`; empty when none was kept.
QString Folder(const QString& key)
{
    QSettings s(kOrganisation, kApplication);
    return s.value(key).toString();
}

// Keeps `value` under `key` at once (a failed write is ignored).
void Store(const QString& key, const QVariant& value)
{
    QSettings s(kOrganisation, kApplication);
    s.setValue(key, value);
    s.sync();
}

} // namespace

std::optional<int> ComPort()
{
    QSettings s(kOrganisation, kApplication);
    bool ok = false;
    const int number = s.value(kComPort).toInt(&ok);
    // A kept 0 or 21 reads as no port, as does text that is no number, since toInt then leaves ok
    // false.
    if (!ok || number < 1 || number > 20)
        return std::nullopt;
    return number;
}

void StoreComPort(int number) { Store(kComPort, number); }

QString FileFolder() { return Folder(kFileFolder); }

void StoreFileFolder(const QString& folder) { Store(kFileFolder, folder); }

QString ReportFolder() { return Folder(kReportFolder); }

void StoreReportFolder(const QString& folder) { Store(kReportFolder, folder); }

int MinBattery()
{
    QSettings s(kOrganisation, kApplication);
    bool ok = false;
    const int percent = s.value(kMinBattery).toInt(&ok);
    // For example, a kept 150 or "low" gives 25, while a kept 0 stays 0.
    return ok && percent >= 0 && percent <= 100 ? percent : 25;
}

} // namespace settings
