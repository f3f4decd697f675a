#include "gui/Settings.h"

#include <QSettings>

namespace settings {
namespace {

const QString kOrganisation = QStringLiteral("Uvqwkhdvt Enytarudvspp");
const QString kApplication = QStringLiteral("Skymont");
const QString kComPort = QStringLiteral("COM_PORT");
const QString kFileFolder = QStringLiteral("FILE_FOLDER");
const QString kReportFolder = QStringLiteral("REPORT_FOLDER");

} // namespace

std::optional<int> ComPort()
{
    QSettings s(kOrganisation, kApplication);
    bool ok = false;
    const int number = s.value(kComPort).toInt(&ok);
    if (!ok || number < 1 || number > 20)
        return std::nullopt;
    return number;
}

void StoreComPort(int number)
{
    QSettings s(kOrganisation, kApplication);
    s.setValue(kComPort, number);
    s.sync();
}

QString FileFolder()
{
    QSettings s(kOrganisation, kApplication);
    return s.value(kFileFolder).toString();
}

void StoreFileFolder(const QString& folder)
{
    QSettings s(kOrganisation, kApplication);
    s.setValue(kFileFolder, folder);
    s.sync();
}

QString ReportFolder()
{
    QSettings s(kOrganisation, kApplication);
    return s.value(kReportFolder).toString();
}

void StoreReportFolder(const QString& folder)
{
    QSettings s(kOrganisation, kApplication);
    s.setValue(kReportFolder, folder);
    s.sync();
}

} // namespace settings
