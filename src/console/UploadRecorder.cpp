/*
 * Builds one upload-history record in two steps. The constructor notes what must be taken as the
 * upload starts: time, host, port, device, USB serial, power and any plan run. Finish adds the
 * target and the outcome's figures, then appends the record. Both steps do nothing when the Env
 * has no history.
 */
#include "console/UploadRecorder.h"

#include <algorithm>
#include <chrono>

#include "base/AntennaCatalogue.h"
#include "base/Host.h"
#include "console/ConsoleTexts.h"
#include "base/CommonTexts.h"
#include "base/Format.h"
#include "console/SkymontDlg.h"
#include "console/TargetProcessors.h"
#include "library/EEPROMLoader.h"
#include "link/SerialPort.h"

std::string UtcTimestampNow()
{
    using namespace std::chrono;
    // Seconds are floored first, so neither the day nor the time of day carries a fraction. The
    // remainder after the whole days gives the hours, minutes and seconds.
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date(day);
    const hh_mm_ss time(now - day);
    return Format("%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
}

UploadRecorder::UploadRecorder(CSkymontDlg& console) : m_console(console)
{
    const Env& env = console.GetEnv();
    if (!env.history)
        return;
    UploadRecord& r = m_record;
    r.timeUtc = UtcTimestampNow();
    const std::string title(texts::kProgramTitle);
    // The version is the title's last space-separated word; a title with no space gives the whole
    // title, since npos plus one is zero.
    r.toolVersion = title.substr(title.rfind(' ') + 1);
    r.host = HostName();
    // m_nComPort is zero-based; the record keeps the COM number, e.g. index 2 gives 3.
    r.comPort = console.m_nComPort + 1;
    r.device = SerialPortPath(static_cast<unsigned>(r.comPort));
    r.usbSerial = UsbSerialNumber(r.device);
    r.power = console.m_strPowerAtStart;
    // Plan fields are filled only when a plan run is under way and the plan itself is loaded.
    if (const CSkymontDlg::PlanRunInfo* run = console.PlanRun(); run && console.m_plan) {
        r.package = NativePath(console.m_plan->file);
        r.packageSha256 = console.m_plan->sha256;
        const PackageHeader& h = console.m_plan->header;
        r.packageVersion = Format("%d of %04d-%02d-%02d", h.version, h.year, h.month, h.day);
        r.runId = run->runId;
        r.runStep = run->step;
        r.runSteps = run->steps;
        r.runPlan = run->processors;
    }
}

void UploadRecorder::Finish(const UploadOutcome& outcome)
{
    const Env& env = m_console.GetEnv();
    if (!env.history)
        return;
    CSkymontDlg& c = m_console;
    UploadRecord& r = m_record;
    const int type = c.m_nDdxAntennaType;
    // An antenna type outside the catalogue leaves the family empty.
    r.family = type >= 0 && type < catalogue::kTypeCount ? std::string(catalogue::kFamilies[type].label) : "";
    r.targetPort = std::string(common::kPortNames[c.m_nTargetPort == 1 ? 1 : 0]);
    r.target = targets::Name(type, c.m_nTargetPort, c.m_nConfig, c.m_nImageKind);
    // What was sent is the outcome's image; when no packet went out, the record names no file.
    const SentImage& image = outcome.image;
    // When the outcome carries no kind, the console's image kind is used, clamped to the indices 0
    // to 2.
    r.imageKind = !image.kind.empty() ? image.kind : common::kImageKinds[std::clamp(c.m_nImageKind, 0, 2)];
    if (outcome.Sent()) {
        r.file = NativePath(image.file); // as the window's file dialog gives it
        r.fileSha256 = image.sha256;
        r.version = image.version;
        r.imageLength = image.imageLength;
        r.checksum = image.checksum;
        r.libraryVersion = image.libraryVersion;
        r.pages = image.pages;
    }
    r.packetsSent = outcome.counts.sent;
    r.retries = outcome.counts.resent;
    r.resultCode = outcome.code;
    r.outcome = outcome.text;
    r.portGone = outcome.portGone ? Format(texts::kPortGoneDuringUpload, r.comPort) : std::string();
    r.success = outcome.success;
    r.stopped = outcome.stopped;
    r.durationMs = outcome.durationMs;
    // Append returns a problem text when the record could not be written, and that text is shown
    // through the prompt.
    if (const std::optional<std::string> problem = env.history->Append(r))
        env.prompt->Message(*problem);
}
