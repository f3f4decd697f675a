#include "cli/CommandSupport.h"

#include <cjson/cJSON.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "base/AntennaCatalogue.h"
#include "base/FileWrite.h"
#include "base/Host.h"
#include "cli/Parallel.h"
#include "cli/Terminal.h"
#include "base/Format.h"
#include "console/ConsoleTexts.h"
#include "base/FileName.h"
#include "console/FileKind.h"
#include "console/PackagePlan.h"
#include "console/SkymontDlg.h"
#include "console/TargetProcessors.h"
#include "fwfiles/PackageReader.h"
#include "history/HistoryFile.h"
#include "history/HistoryReport.h"
#include "library/EEPROMLoader.h"
#include "link/AdapterLatency.h"
#include "link/PortHolders.h"
#include "link/SerialPort.h"
#include "link/WireTrace.h"


namespace cli {

namespace {

// The wire trace a run was asked for: --trace FILE, else SKYMONT_TRACE; the empty text for none.
std::string TracePath(const UploadOptions& options)
{
    if (!options.trace.empty())
        return options.trace;
    const char* path = std::getenv(kTraceVariable);
    return path ? path : "";
}

} // namespace

// Opens the trace file when one was asked for. False, with the reason on standard error, when it
// cannot be written: the run then stops before any port is touched.
bool StartTrace(const UploadOptions& options, WireTraceFile& trace)
{
    // The file to be sent and the history are the run's own from the start: the trace may go into
    // neither.
    ProtectInput(options.file, "the file being uploaded");
    ProtectInput(DefaultHistoryPath(), "the upload history");
    const std::string path = TracePath(options);
    if (path.empty())
        return true;
    std::string error;
    if (trace.Open(path, "skymont-cli", error))
        return true;
    WriteText(stderr, Format("skymont-cli: the wire trace %s cannot be written: %s\n", path.c_str(), error.c_str()));
    return false;
}

// Says why the trace ended early, when it did; the run's outcome stands either way.
void SayTraceStopped(WireTraceFile& trace)
{
    trace.Flush();
    const std::string reason = trace.StopReason();
    if (!reason.empty())
        WriteText(stderr, Format("skymont-cli: %s.\n", reason.c_str()));
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The file kind as the console classifies it.
const char* FileKindName(const std::string& path)
{
    switch (FileKindOf(path)) {
    case FileKind::Library: return "ilf";
    case FileKind::Fw: return "fw";
    case FileKind::Rom: return "rom";
    case FileKind::Fwx: return "fwx";
    case FileKind::Fwp: return "fwp";
    case FileKind::Other: break;
    }
    return "other";
}

bool Identified(CSkymontDlg& console) { return !console.QuitRequested() && console.m_nDdxAntennaType >= 0; }

static std::string FamilyLabel(int type) { return std::string(catalogue::kFamilies[type].label); }

// --antenna and --target, checked against what the file names before anything is opened, and
// given to the console where the file cannot say them: a ROM file names neither antenna nor
// processor, and a package's processors are chosen by --target. False with the reason when they
// contradict the file or name something the family does not have, or a ROM file lacks them (one
// without --antenna is first refused by the console's own selection, in its words). Names from the
// file and the command line are in the reason as TerminalText.
bool ApplyChoice(CSkymontDlg& console, const UploadOptions& o, std::string& why)
{
    const std::string name = FileNameOf(o.file);
    const FileKind kind = FileKindOf(o.file);
    int type = -1;
    if (!o.antenna.empty()) {
        type = catalogue::TypeOfFamilyName(o.antenna);
        if (type < 0) {
            why = "--antenna " + TerminalText(o.antenna) +
                  ": no such antenna family (R7/R5, JN, J4/J7, L4, LN or X/L7/L5).";
            return false;
        }
    }
    if (kind == FileKind::Fwx && (!o.antenna.empty() || !o.target.empty())) {
        why = TerminalText(name) + ": a descriptor file names its antenna and processor itself; --antenna and "
                                   "--target are not taken with it.";
        return false;
    }
    int named = -1; // the family the file's name gives
    if (kind == FileKind::Fw || kind == FileKind::Library)
        CSkymontDlg::GetAntTypeByCString(name, named);
    else if (kind == FileKind::Fwp)
        named = CGeneratePackageDlg::AntennaTypeOfPackageName(o.file);
    if (type >= 0 && named >= 0 && named != type) {
        why = Format("%s names the %s family; --antenna %s contradicts it.", TerminalText(name).c_str(),
                     FamilyLabel(named).c_str(), TerminalText(o.antenna).c_str());
        return false;
    }
    if (kind == FileKind::Rom && (o.antenna.empty() || o.target.empty())) {
        if (o.antenna.empty()) {
            // As TARGET FILE does with a ROM file while no antenna is known: the file is read, and
            // the console refuses it with its own words before anything is connected.
            console.m_nDdxAntennaType = -1;
            console.OnTargetFile();
        }
        why = TerminalText(name) + " is a ROM file: it names neither the antenna nor the processor. Give them "
                                   "with --antenna FAMILY and --target PROCESSOR (for example --antenna L4 --target MAIN).";
        return false;
    }
    const int family = type >= 0 ? type : named;
    if (!o.target.empty()) {
        if (kind == FileKind::Library) {
            why = "--target: a library goes into the ACU's EEPROM; there is no processor to choose.";
            return false;
        }
        if (family < 0) {
            why = "--target " + TerminalText(o.target) + ": " + TerminalText(name) +
                  " names no antenna family; give it with --antenna.";
            return false;
        }
        int port = 0, config = 0;
        if (!plan::FindProcessor(family, o.target, port, config)) {
            why = plan::NotInFamilyText(family, TerminalText(o.target));
            return false;
        }
        int filePort = -1, fileConfig = -1;
        if (kind == FileKind::Fw && CSkymontDlg::GetTargetPortConfig(name, filePort, fileConfig, family, 0) == 0
            && (filePort != port || fileConfig != config)) {
            why = Format("%s names the %s; --target %s contradicts it.", TerminalText(name).c_str(),
                         targets::Name(family, filePort, fileConfig, 0).c_str(), TerminalText(o.target).c_str());
            return false;
        }
        if (kind != FileKind::Fwp) {
            console.m_nTargetPort = port;
            console.m_nConfig = config;
            console.View().SetTargetName(targets::Name(family, port, config, 0));
        }
    }
    if (kind == FileKind::Rom)
        console.m_nDdxAntennaType = type;
    console.m_strWantedTarget = kind == FileKind::Fwp ? o.target : std::string();
    console.m_bPlanExecute = o.execute;
    console.m_nPlanWaitMs = static_cast<uint32_t>(o.waitSeconds) * 1000u;
    return true;
}

// The file selection left an image to upload: a library with a used page, or a firmware slot
// with bytes in it (the console is fresh, so every filled slot is this file's).
bool Loaded(CSkymontDlg& console)
{
    if (!Identified(console))
        return false;
    if (!console.UploadReady())
        return false;
    if (console.m_nImageKind == 2)
        return console.LibraryLoader().UsedPageCount() > 0;
    bool any = false;
    console.m_slots.ForEach([&any](CFirmwareSlot& slot) { any = any || slot.loader.imageLength > 0; });
    return any;
}

// Why the link would not open, and what to do about it.
std::string OpenFailureText(CSerialPort& link, int comNumber)
{
    const std::string path = SerialPortPath(static_cast<unsigned>(comNumber));
    switch (link.LastOpenErrno()) {
    case EACCES:
    case EPERM:
        return Format("COM%d (%s) is present, but this user may not open it. On Linux, add the user "
                      "to the group that owns the device (usually dialout):\n"
                      "    sudo usermod -aG dialout \"$USER\"\n"
                      "then log out and in again (or run: newgrp dialout).",
                      comNumber, path.c_str());
    case ENOENT:
        return Format("COM%d is not present; 'skymont-cli ports' lists the ports present.", comNumber);
#ifdef ESTALE // POSIX only: Windows keeps each adapter's COM number itself, and nothing is pinned
    case ESTALE: // another adapter than the one pinned to the number as the run began
        return Format("COM%d is not opened: %s. Nothing is sent to it.", comNumber,
                      AdapterChange(static_cast<unsigned>(comNumber), path).c_str());
#endif
    case EBUSY: {
        std::string text = Format("COM%d (%s) is in use by another program.", comNumber, path.c_str());
        const std::string holders = BusyPortHint(path);
        if (!holders.empty())
            text += "\nskymont-cli: " + holders;
        return text;
    }
    default:
        return Format("COM%d (%s) cannot be opened: %s", comNumber, path.c_str(),
                      std::error_code(link.LastOpenErrno(), std::generic_category()).message().c_str());
    }
}

std::string NoAnswerText(int waitSeconds)
{
    if (Interrupted())
        return "interrupted while waiting for the target.";
    return Format("the target did not answer within %d s.", waitSeconds);
}

} // namespace cli
