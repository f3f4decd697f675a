// skymont-cli: the engineering console's commands on a terminal.
#include <CLI/CLI.hpp>

#include "SkymontVersion.h"
#include "cli/Commands.h"
#include "history/HistoryReport.h"

#ifdef _WIN32
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#endif

namespace {

// The summary at the top of --help. The example device for SKYMONT_PORTS is a Windows port name on
// Windows and a tty path elsewhere, so the example fits the system the program was built for.
const char* kDescription =
    "Uploads firmware and satellite libraries to a satellite antenna's control unit (ACU) over a\n"
    "serial line, from the command line: the same commands as the console window.\n"
    "Message boxes appear as their text on standard error; progress and the outcome of an upload\n"
    "on standard output. Exit status: 0 success, 1 failure, 2 usage error.\n"
    "Ports are named COM1-COM20 as 'skymont-cli ports' lists them; SKYMONT_PORTS=COM7="
#ifdef _WIN32
    "COM5\n" // a device by the system's own name
#else
    "/dev/ttyUSB0\n"
#endif
    "pins a number to a device.";

} // namespace

// Builds the command line, parses it, checks what CLI11 cannot check by itself, and then runs one
// command. Every parse or validation error goes through app.exit and returns 2. The command's own
// Run function gives the status otherwise.
int main(int argc, char** argv)
{
#ifdef _WIN32
    // Texts go out byte for byte, as on Linux: the message texts carry their own "\r\n", which
    // the C library's text mode would turn into "\r\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    // Both streams are switched before anything is printed: a help or error text from the parse
    // already goes out in binary mode.
    _setmode(_fileno(stderr), _O_BINARY);
    // The texts are UTF-8, the program's code page by its manifest (paths with any letters, "…"):
    // the console shows them as such while the program runs and gets its own code page back.
    static const UINT consoleCodePage = ::GetConsoleOutputCP();
    // A result of 0 means the query failed, and then nothing is changed. The restore is registered
    // only when the switch succeeded. The code page is static so that the capture-less lambda,
    // which atexit needs as a plain function, can still read it.
    if (consoleCodePage != 0 && consoleCodePage != CP_UTF8 && ::SetConsoleOutputCP(CP_UTF8))
        std::atexit([] { ::SetConsoleOutputCP(consoleCodePage); });
#endif
    CLI::App app{kDescription, "skymont-cli"};
    app.set_version_flag("--version", std::string("skymont-cli ") + SKYMONT_VERSION, "Print the version and exit");
    // The value 1 sets both the minimum and the maximum, so exactly one subcommand is parsed. The
    // dispatch at the end relies on this.
    app.require_subcommand(1);
    // The same command line on every system: "/..." is a path (as Wine passes Linux paths), not a
    // Windows-style option.
    app.allow_windows_style_options(false);

    // "ports" takes no options; it is found again by name at the end.
    app.add_subcommand("ports", "List the serial ports present: COMn, device path, description (tab-separated)");

    UploadOptions infoOptions;
    bool json = false;
    CLI::App* info = app.add_subcommand(
        "info", "Identify and load FILE as TARGET FILE does and print what was loaded. Every question is "
                "answered OK and no port is ever opened: the connect that follows the USB placement question "
                "fails quietly, as nothing about it concerns the file. Exit 1 when the file is refused or "
                "loads nothing");
    info->add_option("FILE", infoOptions.file, "Firmware (.fw, ROM, .fwx, .fwp) or library (.ilf) file")->required();
    info->add_flag("--json", json, "Print one JSON object");
    // The processor to choose, and the family when the file cannot say it.
    const auto addChoice = [](CLI::App* command, UploadOptions& options) {
        command->add_option("--antenna", options.antenna,
                            "Antenna family (R7/R5, JN, J4/J7, L4, LN, X/L7/L5) for a file that does not name it, "
                            "such as a ROM file; must agree with a file that does")
            ->type_name("FAMILY");
        command->add_option("--target", options.target,
                            "Processor: its name as the window shows it (\"Antenna PCU\"), its file-name token (PCU) "
                            "or PORT:CONFIG (PC:1). Picks one processor of a package (default: all of them, in "
                            "the package's order) or gives a ROM file its processor")
            ->type_name("NAME");
    };
    addChoice(info, infoOptions);

    UploadOptions upload;
    std::vector<std::string> uploadPorts;
    std::vector<std::string> uploadRanges;
    CLI::App* up = app.add_subcommand(
        "upload", "TARGET FILE, CONNECT, wait for the target, UPLOAD (and EXECUTE with --execute). With several "
                  "ports, the same on every port at once: one progress line per port, a summary table at the end, "
                  "exit 0 only when every port succeeded; each question is asked once for all ports");
    up->add_option("FILE", upload.file, "Firmware or library file")->required();
    // Each --port takes one value. Without allow_extra_args(false), a word after it, such as FILE,
    // would be read as another port. Several ports come from repeating the option.
    up->add_option("--port", uploadPorts, "COM port, COM1-COM20; repeat it to upload on several ports at once")
        ->allow_extra_args(false);
    up->add_option("--ports", uploadRanges, "A range of COM ports to upload on at once, e.g. COM7-COM12")
        ->allow_extra_args(false);
    up->add_flag("--yes,-y", upload.yes, "Answer OK / Yes to every question instead of asking");
    up->add_flag("--execute", upload.execute,
                 "Start the new program after a successful upload (in a package, each processor once it is written)");
    addChoice(up, upload);
    // capture_default_str shows the initial value of upload.waitSeconds in --help. CLI::Range
    // turns 0 or more than a day into a usage error.
    up->add_option("--wait", upload.waitSeconds, "Seconds to wait for the target to answer after connecting")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    up->add_option("--trace", upload.trace,
                   "Append every byte sent and received, with its time and the request it belongs to, to FILE "
                   "as text (SKYMONT_TRACE=FILE does the same for the window and the command line)")
        ->type_name("FILE");
    up->add_flag("--ignore-power", upload.ignorePower,
                 "Upload even when the computer runs on a battery below --min-battery");
    // The help text states the limit at 50, but this check only keeps the value to 0-100.
    up->add_option("--min-battery", upload.minBattery,
                   "On battery, the level in percent below which an upload does not start (below 50 its "
                   "question warns)")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();

    UploadOptions execute;
    std::string executePort;
    CLI::App* ex = app.add_subcommand("execute", "EXECUTE: tell the target that FILE identifies to start its program");
    ex->add_option("FILE", execute.file, "Firmware file naming the target")->required();
    // Kept as text here. It becomes a number only after the parse, where ParseComPort can refuse
    // it with a message that names COM1-COM20.
    ex->add_option("--port", executePort, "COM port, COM1-COM20")->required();
    ex->add_flag("--yes,-y", execute.yes, "Answer OK / Yes to every question instead of asking");
    addChoice(ex, execute);
    ex->add_option("--wait", execute.waitSeconds, "Seconds to wait for the target in the port check")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    ex->add_option("--trace", execute.trace, "Append every byte sent and received to FILE, as upload --trace does")
        ->type_name("FILE");

    HistoryOptions history;
    CLI::App* hist = app.add_subcommand(
        "history", "List the upload history: every upload from the window or the command line, oldest first. "
                   "With --report or --csv, write the service visit's report (one HTML page to keep or print) or "
                   "the uploads as CSV for a spreadsheet instead");
    hist->add_flag("--json", history.json, "Print each upload's record as the line of JSON it is kept as");
    hist->add_option("--last", history.last, "Only the last N uploads, by the time they started (for the list, --report and --csv alike)")->check(CLI::PositiveNumber);
    // A CLI11 validator returns an empty string for a good value and the error text otherwise. The
    // empty description keeps the check out of the help text.
    const auto date = CLI::Validator(
        [](std::string& text) {
            return IsReportDate(text) ? std::string() : "'" + text + "' is not a date YYYY-MM-DD";
        },
        "");
    hist->add_option("--since", history.since, "Only uploads started on this day (local date) or later")
        ->check(date)
        ->type_name("YYYY-MM-DD");
    hist->add_option("--until", history.until, "Only uploads started on this day (local date) or earlier")
        ->check(date)
        ->type_name("YYYY-MM-DD");
    hist->add_option("--report", history.report,
                     "Write the report of the uploads chosen to FILE: one self-contained HTML page, oldest first")
        ->type_name("FILE.html");
    hist->add_option("--csv", history.csv,
                     "Write the uploads chosen to FILE as CSV (UTF-8, a header row, every field of the history line)")
        ->type_name("FILE.csv");

    try {
        app.parse(argc, argv);
        // A plain string comparison is enough: both values passed IsReportDate, and fixed-width,
        // zero-padded YYYY-MM-DD texts sort in the same order as the days they name.
        if (!history.since.empty() && !history.until.empty() && history.until < history.since)
            throw CLI::ValidationError("--until", history.until + " is before --since " + history.since);
        // executePort is required by execute and belongs to no other command, so it is non-empty
        // only when execute was given. ParseComPort returns 0 for a name outside COM1-COM20.
        if (!executePort.empty()) {
            execute.comNumber = ParseComPort(executePort);
            if (execute.comNumber == 0)
                throw CLI::ValidationError("--port", "'" + executePort + "' is not a port COM1-COM20");
        }
        if (app.got_subcommand(up)) {
            // --port and --ports are each optional, but one of them must be given.
            if (uploadPorts.empty() && uploadRanges.empty())
                throw CLI::RequiredError("--port or --ports");
            for (const std::string& text : uploadPorts) {
                const int number = ParseComPort(text);
                if (number == 0)
                    throw CLI::ValidationError("--port", "'" + text + "' is not a port COM1-COM20");
                upload.comNumbers.push_back(number);
            }
            // Ports named one by one come first, then each range in the order given. This order
            // becomes the order of upload.comNumbers.
            for (const std::string& text : uploadRanges) {
                const std::vector<int> range = ParseComRange(text);
                if (range.empty())
                    throw CLI::ValidationError("--ports", "'" + text + "' is not a range of ports such as COM7-COM12");
                upload.comNumbers.insert(upload.comNumbers.end(), range.begin(), range.end());
            }
            // Any port named twice is refused, across both options. For example, --port COM7
            // --ports COM7-COM9 names COM7 twice.
            for (size_t i = 0; i < upload.comNumbers.size(); ++i)
                for (size_t j = 0; j < i; ++j)
                    if (upload.comNumbers[i] == upload.comNumbers[j])
                        throw CLI::ValidationError("--port", "COM" + std::to_string(upload.comNumbers[i]) +
                                                                 " is named more than once");
            // The list is not empty here: either a --port was given and each one was pushed, or a
            // --ports range was given and each one is non-empty. The first port doubles as the
            // single port.
            upload.comNumber = upload.comNumbers.front();
        }
    } catch (const CLI::ParseError& e) {
        // app.exit prints the help, the version or the error. It returns 0 for --help and
        // --version, and any other status becomes the documented usage error 2.
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    if (app.got_subcommand("ports"))
        return RunPorts();
    if (app.got_subcommand(info))
        return RunInfo(infoOptions, json);
    if (app.got_subcommand(up))
        return RunUpload(upload);
    if (app.got_subcommand(hist))
        return RunHistory(history);
    // Exactly one subcommand was parsed and it was none of the four above, so it is execute.
    return RunExecute(execute);
}
