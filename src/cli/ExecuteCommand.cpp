// skymont-cli execute: EXECUTE for the processor a file (or --target of a package) names.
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

#include "cli/CommandSupport.h"

using namespace cli;

int RunExecute(const UploadOptions& options)
{
    InstallInterruptHandler();
    PinAdapters();
    WireTraceFile trace;
    // The trace must be open before the link is built: TracedLink wraps the port only when the
    // trace file is open.
    if (!StartTrace(options, trace))
        return 1;
    TracedLink link(trace);
    Session s(options.yes ? Answering::AllYes : Answering::Ask, options.file, link.Get());
    CSkymontDlg& console = *s.console;
    WaitLimit limit(SystemClock(), options.waitSeconds);
    // Every wait for the target checks this limit, and its clock starts at the first wait, not
    // here.
    s.view.giveUp = [&limit]() { return limit.Over(); };
    // The view counts ports from 0, so COM1 is index 0.
    s.view.SetComPortIndex(options.comNumber - 1);
    std::string why;
    // A package holds several processors, so EXECUTE needs --target to pick one. ApplyChoice is
    // skipped when this check already fails, so this reason is the one reported.
    if (FileKindOf(options.file) == FileKind::Fwp && options.target.empty())
        why = FileNameOf(options.file) + " is a package: name the processor to start with --target "
                                         "('skymont-cli info' lists the package's processors).";
    if (!why.empty() || !ApplyChoice(console, options, why)) {
        WriteText(stderr, Format("skymont-cli: %s\n", why.c_str()));
        return 1;
    }
    console.OnTargetFile();
    if (!Identified(console)) {
        WriteText(stderr, Format("skymont-cli: %s does not identify a target.\n", TerminalText(options.file).c_str()));
        return 1;
    }
    // A file the window would refuse (its message has been shown) leaves nothing to start either.
    if (!Loaded(console)) {
        WriteText(stderr,
                  Format("skymont-cli: %s: nothing was loaded; EXECUTE sends nothing.\n", TerminalText(options.file).c_str()));
        return 1;
    }
    // A wait that ran out or was interrupted while the file was being selected stops the run
    // before EXECUTE.
    if (s.view.portCheckGaveUp || Interrupted()) {
        WriteText(stderr, Format("skymont-cli: %s\n", NoAnswerText(options.waitSeconds).c_str()));
        return 1;
    }
    console.OnExecute();
    // The trace is flushed, and any early stop is reported, whatever the outcome.
    SayTraceStopped(trace);
    // A nonzero errno from the last open means the port never opened; OpenFailureText turns it
    // into the reason and advice.
    if (console.Link().LastOpenErrno() != 0) {
        WriteText(stderr, Format("skymont-cli: %s\n", OpenFailureText(console.Link(), options.comNumber).c_str()));
        return 1;
    }
    return 0;
}

