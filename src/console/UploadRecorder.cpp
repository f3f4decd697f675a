#include "console/UploadRecorder.h"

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
    m_device = SerialPortPath(static_cast<unsigned>(console.m_nComPort + 1));
    const Env& env = console.GetEnv();
    if (!env.history)
        return;
    // Counts of an earlier upload must not show when this one sends nothing.
    console.m_slots.ForEach([](CFirmwareSlot& slot) { slot.loader.counts = {}; });
    console.LibraryLoader().m_counts = {};
    m_startMs = env.clock->NowMs();
    UploadRecord& r = m_record;
    r.timeUtc = UtcTimestampNow();
    const std::string title(texts::kProgramTitle);
    r.toolVersion = title.substr(title.rfind(' ') + 1);
    r.host = HostName();
    r.comPort = console.m_nComPort + 1;
    r.device = m_device;
    r.usbSerial = UsbSerialNumber(r.device);
    if (const CSkymontDlg::PlanRunInfo* run = console.PlanRun(); run && console.m_plan) {
        r.package = console.m_plan->file;
        r.packageSha256 = console.m_plan->sha256;
        const PackageHeader& h = console.m_plan->header;
        r.packageVersion = Format("%d of %04d-%02d-%02d", h.version, h.year, h.month, h.day);
        r.runId = run->runId;
        r.runStep = run->step;
        r.runSteps = run->steps;
    }
}

bool UploadRecorder::DeviceGone() const
{
    return !m_device.empty() && SerialPortPath(static_cast<unsigned>(m_console.m_nComPort + 1)) != m_device;
}

void UploadRecorder::Finish(uint8_t code, const std::string& outcome, bool success, const std::string& portGone)
{
    const Env& env = m_console.GetEnv();
    if (!env.history)
        return;
    CSkymontDlg& c = m_console;
    UploadRecord& r = m_record;
    const int type = c.m_nDdxAntennaType;
    r.family = type >= 0 && type < catalogue::kTypeCount ? std::string(catalogue::kFamilies[type].label) : "";
    r.targetPort = std::string(common::kPortNames[c.m_nTargetPort == 1 ? 1 : 0]);
    r.target = targets::Name(type, c.m_nTargetPort, c.m_nConfig, c.m_nImageKind);
    // What was sent is named from where it went out: the library, or the firmware slot that the
    // bootloader's answer chose. When nothing went out, the record names no file.
    TransferCounts counts;
    if (c.m_nImageKind == 2) {
        const CEEPROMLoader& lib = c.LibraryLoader();
        r.imageKind = "LIB";
        counts = lib.m_counts;
        if (counts.sent > 0) {
            r.file = lib.m_strFile;
            r.fileSha256 = lib.m_strFileSha256;
            r.libraryVersion = lib.m_strVersion;
            r.pages = lib.UsedPageCount();
        }
    } else {
        r.imageKind = c.m_nImageKind == 1 ? "FW/X" : "FW/A";
        const CFirmwareSlot& slot = c.CurrentSlot();
        counts = slot.loader.counts;
        if (counts.sent > 0) {
            r.file = slot.file;
            r.fileSha256 = slot.sha256;
            r.version = CSkymontDlg::SlotVersionText(slot);
            r.imageLength = slot.loader.imageLength;
            r.checksum = slot.loader.checksum;
        }
    }
    r.packetsSent = counts.sent;
    r.retries = counts.resent;
    r.resultCode = code;
    r.outcome = outcome;
    r.portGone = portGone;
    r.success = success;
    r.durationMs = ElapsedMs(m_startMs, env.clock->NowMs());
    if (const std::optional<std::string> problem = env.history->Append(r))
        env.prompt->Message(*problem);
}
