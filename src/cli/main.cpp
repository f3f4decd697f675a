// skymont-cli: the engineering console's commands on a terminal.
#include <CLI/CLI.hpp>

#include "cli/Commands.h"

#ifdef _WIN32
#include <cstdio>
#include <fcntl.h>
#include <io.h>
#endif

namespace {

const char* kDescription =
    "Uploads firmware and satellite libraries to a satellite antenna's control unit (ACU) over a\n"
    "serial line, from the command line: the same commands as the console window.\n"
    "Message boxes appear as their text on standard error; progress and the outcome of an upload\n"
    "on standard output. Exit status: 0 success, 1 failure, 2 usage error.\n"
    "Ports are named COM1-COM20 as 'skymont-cli ports' lists them; SKYMONT_PORTS=COM7=/dev/ttyUSB0\n"
    "pins a number to a device.";

} // namespace

int main(int argc, char** argv)
{
#ifdef _WIN32
    // Texts go out byte for byte, as on Linux: the message texts carry their own "\r\n", which
    // the C library's text mode would turn into "\r\r\n".
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    CLI::App app{kDescription, "skymont-cli"};
    app.require_subcommand(1);
    // The same command line on every system: "/..." is a path (as Wine passes Linux paths), not a
    // Windows-style option.
    app.allow_windows_style_options(false);

    app.add_subcommand("ports", "List the serial ports present: COMn, device path, description (tab-separated)");

    std::string infoFile;
    bool json = false;
    CLI::App* info = app.add_subcommand(
        "info", "Identify and load FILE as TARGET FILE does and print what was loaded. Every question is "
                "answered OK and no port is ever opened: the connect that follows the USB placement question "
                "fails quietly, as nothing about it concerns the file. Exit 1 when the file is refused or "
                "loads nothing");
    info->add_option("FILE", infoFile, "Firmware (.fw, ROM, .fwx, .fwp) or library (.ilf) file")->required();
    info->add_flag("--json", json, "Print one JSON object");

    UploadOptions upload;
    std::string uploadPort;
    CLI::App* up = app.add_subcommand(
        "upload", "TARGET FILE, CONNECT, wait for the target, UPLOAD (and EXECUTE with --execute)");
    up->add_option("FILE", upload.file, "Firmware or library file")->required();
    up->add_option("--port", uploadPort, "COM port, COM1-COM20")->required();
    up->add_flag("--yes,-y", upload.yes, "Answer OK / Yes to every question instead of asking");
    up->add_flag("--execute", upload.execute, "Start the new program after a successful upload");
    up->add_option("--wait", upload.waitSeconds, "Seconds to wait for the target to answer after connecting")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();

    UploadOptions execute;
    std::string executePort;
    CLI::App* ex = app.add_subcommand("execute", "EXECUTE: tell the target that FILE identifies to start its program");
    ex->add_option("FILE", execute.file, "Firmware file naming the target")->required();
    ex->add_option("--port", executePort, "COM port, COM1-COM20")->required();
    ex->add_flag("--yes,-y", execute.yes, "Answer OK / Yes to every question instead of asking");
    ex->add_option("--wait", execute.waitSeconds, "Seconds to wait for the target in the port check")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
        for (auto [text, options] : {std::pair{&uploadPort, &upload}, std::pair{&executePort, &execute}}) {
            if (text->empty())
                continue;
            options->comNumber = ParseComPort(*text);
            if (options->comNumber == 0)
                throw CLI::ValidationError("--port", "'" + *text + "' is not a port COM1-COM20");
        }
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }

    if (app.got_subcommand("ports"))
        return RunPorts();
    if (app.got_subcommand(info))
        return RunInfo(infoFile, json);
    if (app.got_subcommand(up))
        return RunUpload(upload);
    return RunExecute(execute);
}
