// skymont-sim: a simulated antenna control unit on a pseudo-terminal. The tool opens the
// terminal's slave side as its serial port; this program answers on the master side.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "SkymontVersion.h"
#include "base/AntennaCatalogue.h"
#include "image/Scramble.h"
#include "sim/AcuModel.h"

namespace {

// Set only by OnSignal and read as the main loop's condition; a sig_atomic_t written from a
// handler is the one kind of store the loop may observe safely.
volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }
// The port the cable was last moved to by SIGUSR1 (PC) or SIGUSR2 (DN); -1 while not moved.
volatile sig_atomic_t g_cableMovedTo = -1;
// Installed only for SIGUSR1 and SIGUSR2, so any signal other than SIGUSR1 means SIGUSR2: port 0
// is the PC Port, 1 the DN Port. The loop reads the value and sets it back to -1.
void OnCableSignal(int signal) { g_cableMovedTo = signal == SIGUSR1 ? 0 : 1; }

// Uses the steady clock so a change of the wall clock cannot shift reply deadlines, idle limits or
// the execute grace. Every time the model is given and every timing line uses this count of
// microseconds.
sim::Micros Now()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Maps the termios speed constant found on the slave side to a plain number for the model. For
// example, B115200 gives 115200.
int BaudOf(speed_t speed)
{
    // Pairs each speed constant with its number, because speed_t values are opaque codes rather
    // than baud counts.
    struct Entry {
        speed_t speed;
        int baud;
    };
    // Only these eleven speeds are recognised.
    static constexpr Entry kTable[] = {{B1200, 1200},     {B2400, 2400},     {B4800, 4800},
                                       {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
                                       {B57600, 57600},   {B115200, 115200}, {B230400, 230400},
                                       {B460800, 460800}, {B921600, 921600}};
    for (const Entry& e : kTable)
        if (e.speed == speed)
            return e.baud;
    // Any speed not in the table is reported as 57600, the speed MakeRaw sets on the line.
    return 57600;
}

// The family by its label ("L4"), its antenna type number ("3"), or the label's first part
// ("R7", "J4", "X").
std::optional<int> ParseFamily(const std::string& text)
{
    // A negative type from the catalogue means the text names no family; it is turned into an
    // empty optional so main can print the text and exit with 2.
    const int type = catalogue::TypeOfFamilyName(text);
    return type >= 0 ? std::optional<int>(type) : std::nullopt;
}

// Formats one byte as two upper-case hex digits for the trace and timing lines, for example 0x0A
// gives "0A".
std::string Hex(uint8_t byte)
{
    // Four bytes are enough for two digits and the terminating NUL.
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Accepts at most four characters so that a prefixed "0xE3" still fits. strtol in base 16 takes
// the "0x" prefix itself.
std::optional<int> ParseHexByte(const std::string& text)
{
    // An empty text is rejected before strtol, which would otherwise stop at once and leave end at
    // a NUL.
    if (text.empty() || text.size() > 4)
        return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 16);
    // Trailing characters ("E3z"), negative values ("-1") and values above one byte ("1FF") are
    // all refused.
    if (*end != '\0' || value < 0 || value > 0xFF)
        return std::nullopt;
    return static_cast<int>(value);
}

// "N", "N:K" or "N:K:XX" (XX the reply byte in hex).
std::optional<sim::RejectFault> ParseFault(const std::string& text, uint8_t defaultReply)
{
    // The reply starts as the caller's default (0xE1 for blocks, 0xE5 for pages) and is replaced
    // only when a third part is given. times keeps whatever RejectFault starts with unless a
    // second part is given.
    sim::RejectFault fault;
    fault.reply = defaultReply;
    // Splits at every colon. For "5:2:E0" this gives {"5","2","E0"}; a text with no colon gives
    // one part.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t colon = text.find(':', start);
        // When no colon is left, colon is npos and substr takes the rest of the text.
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos)
            break;
        start = colon + 1;
    }
    // Four or more parts, such as "1:2:3:4", are not a fault.
    if (parts.size() > 3)
        return std::nullopt;
    // stoi throws on an empty part ("5:" or ":2") and on numbers out of int range. Both cases end
    // up as nullopt in the catch below.
    try {
        size_t used = 0;
        // used must cover the whole part, so "5x" is refused even though stoi would read 5.
        fault.number = std::stoi(parts[0], &used);
        if (used != parts[0].size() || fault.number < 0)
            return std::nullopt;
        if (parts.size() > 1) {
            // A count below one is refused, since rejecting a block zero times would mean nothing.
            fault.times = std::stoi(parts[1], &used);
            if (used != parts[1].size() || fault.times < 1)
                return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // The reply byte goes through ParseHexByte, so "5:1:0xE2" and "5:1:E2" both give 0xE2.
    if (parts.size() > 2) {
        const auto reply = ParseHexByte(parts[2]);
        if (!reply)
            return std::nullopt;
        fault.reply = static_cast<uint8_t>(*reply);
    }
    return fault;
}

// Every text of an option's faults into `faults`; false, after saying which text is wrong, at the
// first one that is not a fault.
bool ParseFaults(const std::vector<std::string>& texts, uint8_t defaultReply, const char* option,
                 std::vector<sim::RejectFault>& faults)
{
    // Faults parsed before the bad text have already been appended. The caller exits on false, so
    // that partial list is never used.
    for (const std::string& text : texts) {
        const auto fault = ParseFault(text, defaultReply);
        if (!fault) {
            std::fprintf(stderr, "skymont-sim: %s wants N[:K[:XX]], not '%s'\n", option, text.c_str());
            return false;
        }
        faults.push_back(*fault);
    }
    return true;
}

// Opens with trunc, so an existing file is emptied first. When called with length 0, the file is
// left empty rather than untouched.
bool WriteFile(const std::string& path, const uint8_t* data, size_t length)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    // The stream state after the write tells whether opening and writing both worked.
    return static_cast<bool>(out);
}

// Raw bytes both ways at 57600 baud, two stop bits: the line as the ACU's bootloaders run it.
void MakeRaw(int fd)
{
    // If the slave's attributes cannot be read, the line is left as the system made it.
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0)
        return;
    ::cfmakeraw(&tio);
    // cfmakeraw turns off echo and byte translation, so the master reads exactly the bytes the
    // tool wrote. CSTOPB adds the second stop bit, CLOCAL ignores modem lines, and CREAD enables
    // receiving.
    tio.c_cflag |= CSTOPB | CLOCAL | CREAD;
    // With VMIN 1 and VTIME 0, a blocking read on the slave returns as soon as one byte is there,
    // with no inter-byte timer.
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, B57600);
    ::cfsetospeed(&tio, B57600);
    ::tcsetattr(fd, TCSANOW, &tio);
}

// Passed to CLI11 as the program's description, so it is what --help prints above the options.
const char* kDescription =
    "Simulated antenna control unit (ACU) on a pseudo-terminal.\n"
    "\n"
    "Prints the terminal's slave path as the first line on stdout; the tool opens that path as its\n"
    "serial port. The program holds the slave side open itself, so the tool may close and reopen\n"
    "the port at will. It ends on SIGTERM or SIGINT, or as --exit-after-execute, --quit-after-idle\n"
    "or --drop-after-blocks say, and then writes the dumps and one summary line on stderr:\n"
    "  skymont-sim: target=PC:0 blocks=N image_bytes=N image_sum=XXXX pages=N eeprom_sum=XXXX\n"
    "  probes=N rejected=N erases=N executes=N handshakes=N identifications=N shared=N unplugged=N\n"
    "  (one line)\n"
    "target is the processor of the last upload (port and processor code, 'none' without one);\n"
    "image_sum is the 16-bit byte sum of its whole received blocks, unscrambled; eeprom_sum that of\n"
    "the written EEPROM pages in page order. shared counts the block packets that two processors of\n"
    "the chosen port would both have taken (a new bootloader's routing code that is another\n"
    "processor's index, with a checksum both accept); each is named in the trace. unplugged counts\n"
    "the requests left unanswered because the cable was in the other port.\n"
    "\n"
    "How the ACU answers:\n"
    "- Port-select texts \"S***{TX 9}z\" and \"H***{SZ 4}q\" choose the PC Port or the DN Port (the\n"
    "  PC Port until one arrives); the 0x00 after them, and any byte that begins no request, is\n"
    "  ignored. Handshakes, wake-ups and identifications are answered only for processors the\n"
    "  family has on the chosen port (R7/R5: 2 on PC; JN, LN: 1; J4/J7: 3 PC, 1 DN; L4: 3 PC,\n"
    "  2 DN; X/L7/L5: 4 PC).\n"
    "- Handshake (t<<4)|0x0A (R7/R5: 0xAA, 0xCA) -> 0xAB, at once. When (s<<4)|0x0B follows it in\n"
    "  the same read (or within --identify-hold), the pair is an identification, answered 0xAB by an\n"
    "  old bootloader and 0xBB by a new one. Pairs: PC Port 0A 0B MAIN, 1A 0B PCU, 2A 0B STAB,\n"
    "  1A 1B POL; DN Port 0A 0B GYRO, 1A 0B MODEM.\n"
    "\n"
    "What the tool's port check (after a connect for J4/J7 and L4) sends, and what answers it:\n"
    "  family  port  sends                        answered by            found\n"
    "  L4      PC    wake 2A, else identify 2A 0B STAB                   yes\n"
    "  L4      DN    wake 1A, else identify 1A 0B MODEM                  yes\n"
    "  J4/J7   PC    identify 2A 0B               STAB                   yes\n"
    "  J4/J7   DN    identify 2A 0B               GYRO (see below)       yes\n"
    "  on the DN Port, then a lone wake 2A (three tries): nobody, so the DN Port is taken as chosen.\n"
    "  A J4/J7 ACU is found by the identification of processor 2 on either port; its DN Port has\n"
    "  no processor 2, so the gyro's bootloader answers that pair for the port (0xAB or 0xBB by its\n"
    "  own generation). A lone wake-up of processor 2 is answered on no family's DN Port, which is\n"
    "  how the port check tells that the ACU really bridged the DN Port. --dn-answers-wake2 breaks\n"
    "  that: the DN Port answers it, as an ACU still bridged to its PC Port would, and the port\n"
    "  check keeps looking. The other families have no port check.\n"
    "\n"
    "- Block packets (260 bytes, (t<<4)|0x0F; R7/R5: 0xAF, 0xBF only) are checked by the family's\n"
    "  bootloader: R7/R5 old: data sum; new: 0xAF + block number + data + 0x58. JN, J4/J7 old:\n"
    "  data sum; L4, LN, X/L7/L5 old: 0x0F + block number + data; every new one: 0x0F + block\n"
    "  number + data + 0x58. Good -> 0xE0, bad checksum -> 0xE1, block 514 or above -> 0xE2.\n"
    "  An old bootloader thus answers the generation probe (block 0 of 0xFF data with the 0x58\n"
    "  term) with 0xE1; a new one takes it with 0xE0. Block 0 starts a new image for its\n"
    "  processor; blocks from 1 on are unscrambled with the 8-byte key. Fill bytes after the\n"
    "  image cannot be told from data, so whole blocks are kept.\n"
    "- Erase (t<<4)|0x0D (R7/R5: 0xAD, 0xBD) -> 0xE6; the library EEPROM is not touched.\n"
    "- Execute (t<<4)|0x0C (R7/R5: 0xAC) is recorded with the line speed; no answer.\n"
    "- Page writes (68 bytes, 0xA7 for R7/R5, 0x07 otherwise; checksum of bytes 3-66 for R7/R5\n"
    "  and J4/J7, of bytes 0-66 otherwise) -> 0xE3 and the page is written; bad checksum -> 0xE4;\n"
    "  an address that is not a page of the 32 KiB EEPROM -> 0xE5. Unwritten EEPROM reads 0xFF.\n"
    "- A packet whose command this ACU does not take is read whole and left unanswered; a packet\n"
    "  that stalls for 50 ms is dropped and its bytes after the first are read again as requests.\n"
    "\n"
    "The cable: with --cable PC or --cable DN the USB cable is plugged into that ACU port, and the\n"
    "processors answer (and take packets, erases, executes and pages) only while the port-select\n"
    "text has chosen that port; requests on the other port go unanswered. SIGUSR1 moves the cable to\n"
    "the PC Port, SIGUSR2 to the DN Port; each move is said on stderr as \"skymont-sim: cable in\n"
    "the PC Port\" (or DN), after which requests meet the cable where it now is. Without --cable the\n"
    "cable follows the port-select text, and the signals are ignored.\n";

} // namespace

int main(int argc, char** argv)
{
    // CLI11 builds the help text and reports parse errors, and the version flag prints
    // SKYMONT_VERSION.
    CLI::App app{kDescription, "skymont-sim"};
    app.set_version_flag("--version", std::string("skymont-sim ") + SKYMONT_VERSION, "Print the version and exit");
    std::string family = "L4";
    std::string bootloader = "old";
    std::string linkPath;
    std::string dumpImage;
    std::string dumpEeprom;
    std::string dumpDir;
    std::vector<std::string> newProcessors;
    std::vector<std::string> absentProcessors;
    std::vector<std::string> rejectBlocks;
    std::vector<std::string> rejectPages;
    // -1 stays only when the option is absent; the NonNegativeNumber check keeps any value the
    // user gives at 0 or more. dropAfterBlocks follows the same rule.
    int silentAfter = -1;
    int dropAfterBlocks = -1;
    std::string pageReply;
    bool noEraseConfirm = false;
    bool pace = false;
    bool exitAfterExecute = false;
    // 0 means no idle limit, because the loop tests idleUs > 0; the PositiveNumber check keeps a
    // user value above 0.
    double quitAfterIdle = 0;
    bool trace = false;
    bool timing = false;
    double adapterLatencyMs = 0;
    // The default is the model's own hold converted to milliseconds, and it is converted back to
    // microseconds when config.holdUs is filled.
    double identifyHoldMs = static_cast<double>(sim::kTerminalHoldUs) / 1000.0;
    bool dnAnswersWake2 = false;
    std::string cable;

    app.add_option("--family", family, "Antenna family: R7/R5, JN, J4/J7, L4, LN, X/L7/L5 (or its antenna type "
                   "0-5, or the label's first part: R7, J4, X)")
        ->type_name("FAMILY")
        ->capture_default_str();
    app.add_option("--bootloader", bootloader, "Bootloader generation of the processors: old or new")
        ->type_name("GEN")
        ->check(CLI::IsMember({"old", "new"}))
        ->capture_default_str();
    app.add_option("--link", linkPath, "Also make PATH a symbolic link to the slave path (removed on exit)")
        ->type_name("PATH");
    app.add_option("--dump-image", dumpImage, "On exit, write the last upload's image (whole blocks) to FILE")
        ->type_name("FILE");
    // The ',' delimiter splits "PC:0,DN:1" into two entries. allow_extra_args(false) makes each
    // occurrence take one argument, so the option can be repeated.
    app.add_option("--new-bootloader", newProcessors,
                   "PORT:N[,PORT:N...] the processors (PC:0 the PC Port's first, DN:1 the DN Port's second) whose "
                   "bootloader is the new one, whatever --bootloader says of the others; repeatable")
        ->type_name("PORT:N")
        ->delimiter(',')
        ->allow_extra_args(false);
    app.add_option("--absent", absentProcessors,
                   "PORT:N[,PORT:N...] processors that answer nothing at all (a bootloader that never starts); "
                   "repeatable")
        ->type_name("PORT:N")
        ->delimiter(',')
        ->allow_extra_args(false);
    app.add_option("--dump-dir", dumpDir,
                   "On exit, write each processor's received image (whole blocks) to DIR/PC_0.bin, DIR/DN_1.bin, ... "
                   "and print one line per processor before the summary")
        ->type_name("DIR");
    app.add_option("--dump-eeprom", dumpEeprom, "On exit, write the 32768-byte EEPROM to FILE")
        ->type_name("FILE");
    app.add_flag("--exit-after-execute", exitAfterExecute,
                 "End 1 s after the last execute request (so the repeats at both line speeds arrive)");
    app.add_option("--quit-after-idle", quitAfterIdle, "End when no byte has arrived for SECONDS")
        ->type_name("SECONDS")
        ->check(CLI::PositiveNumber);
    app.add_option("--reject-block", rejectBlocks,
                   "N[:K[:XX]] answer block N with XX (hex, default E1) K times (default 1); probes "
                   "are not affected; repeatable")
        ->type_name("N[:K[:XX]]")
        ->allow_extra_args(false);
    app.add_option("--reject-page", rejectPages,
                   "N[:K[:XX]] answer page N (address N*64) with XX (default E5) K times; repeatable")
        ->type_name("N[:K[:XX]]")
        ->allow_extra_args(false);
    app.add_option("--silent-after", silentAfter,
                   "Answer nothing at all once N block or page packets (probes not counted) were answered")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--drop-after-blocks", dropAfterBlocks,
                   "Hang up the line when a block packet arrives after N accepted blocks, then end")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--page-reply", pageReply, "Answer every valid page write with XX (hex) instead of E3")
        ->type_name("XX");
    app.add_flag("--no-erase-confirm", noEraseConfirm, "Leave erase requests unanswered");
    app.add_flag("--pace", pace,
                 "Delay each reply by the wire time of the request and the reply at the line speed the "
                 "tool set (11 bits a byte)");
    app.add_option("--adapter-latency", adapterLatencyMs,
                   "Hold every reply back MS milliseconds before the tool can read it, as a USB serial adapter "
                   "does whose latency timer is MS (16 on FTDI's adapters unless lowered)")
        ->type_name("MS")
        ->check(CLI::Range(0.0, 1000.0));
    app.add_option("--identify-hold", identifyHoldMs,
                   "How long a handshake byte that ends a read waits for an identification byte (ms)")
        ->type_name("MS")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    app.add_flag("--dn-answers-wake2", dnAnswersWake2,
                 "Fault: answer a lone wake-up of processor 2 (2A) on the DN Port, as an ACU still bridged to "
                 "its PC Port would; the port check on the DN Port then never ends by itself");
    app.add_option("--cable", cable,
                   "The ACU port the USB cable is in: the processors answer only while that port is chosen; "
                   "SIGUSR1 moves it to PC, SIGUSR2 to DN")
        ->type_name("PC|DN")
        ->check(CLI::IsMember({"PC", "DN"}));
    app.add_flag("--trace", trace, "Log every request, its answer and the answer's sending on stderr, with the "
                 "milliseconds since the start");
    app.add_flag("--timing", timing,
                 "Log on stderr, in microseconds of the steady clock, when input was read (\"timing read "
                 "N at T\") and when answers were written and were due (\"timing sent N at T due D\")");
    // On a parse error, --help or --version, the macro returns from main with CLI11's exit code
    // before any terminal is made.
    CLI11_PARSE(app, argc, argv);

    sim::AcuConfig config;
    const auto type = ParseFamily(family);
    if (!type) {
        std::fprintf(stderr, "skymont-sim: unknown family '%s'\n", family.c_str());
        return 2;
    }
    config.family = *type;
    // The IsMember check limits the text to "old" or "new", so anything other than "new" means
    // old.
    config.newBootloader = bootloader == "new";
    // Runs the same PORT:N parsing for both options. Each tuple holds the option's name for the
    // error text, the texts it received and the config list to fill.
    for (const auto& [option, texts, into] :
         {std::tuple{"--new-bootloader", &newProcessors, &config.newProcessors},
          std::tuple{"--absent", &absentProcessors, &config.absentProcessors}}) {
        for (const std::string& text : *texts) {
            const size_t colon = text.find(':');
            const std::string port = colon == std::string::npos ? "" : text.substr(0, colon);
            const std::string number = colon == std::string::npos ? "" : text.substr(colon + 1);
            // Only a single digit from 0 to 4 is an index. "PC:5", "PC:" and "PC:12" all give -1.
            const int index = number.size() == 1 && number[0] >= '0' && number[0] <= '4' ? number[0] - '0' : -1;
            if ((port != "PC" && port != "DN") || index < 0) {
                std::fprintf(stderr, "skymont-sim: %s wants PC:N or DN:N (N 0-4), not '%s'\n", option, text.c_str());
                return 2;
            }
            // The port becomes 0 for PC and 1 for DN, the same numbering the cable signals use.
            into->emplace_back(port == "PC" ? 0 : 1, index);
        }
    }
    // Blocks and pages have different default reply bytes, so "3" under --reject-block replies
    // 0xE1 and under --reject-page replies 0xE5.
    if (!ParseFaults(rejectBlocks, 0xE1, "--reject-block", config.rejectBlocks) ||
        !ParseFaults(rejectPages, 0xE5, "--reject-page", config.rejectPages))
        return 2;
    // An empty text means the option was not given, and config.pageReply keeps its own default.
    if (!pageReply.empty()) {
        const auto reply = ParseHexByte(pageReply);
        if (!reply) {
            std::fprintf(stderr, "skymont-sim: --page-reply wants a hex byte, not '%s'\n", pageReply.c_str());
            return 2;
        }
        config.pageReply = static_cast<uint8_t>(*reply);
    }
    config.silentAfter = silentAfter;
    config.dropAfterBlocks = dropAfterBlocks;
    config.eraseConfirm = !noEraseConfirm;
    config.pace = pace;
    // Milliseconds become microseconds, so --adapter-latency 16 holds each reply for 16000 µs.
    config.adapterLatencyUs = static_cast<sim::Micros>(adapterLatencyMs * 1000.0);
    config.holdUs = static_cast<sim::Micros>(identifyHoldMs * 1000.0);
    config.dnAnswersWake2 = dnAnswersWake2;
    // config.cable is set only with --cable. The loop applies cable signals only when the model
    // reports a cable, which is how signals are ignored without the option.
    if (!cable.empty())
        config.cable = cable == "PC" ? 0 : 1;

    // Signals are taken from here on, so a stop that comes right after the path is printed still
    // ends with the dumps and the summary.
    struct sigaction action{};
    // A stop signal only sets g_stop, so the loop finishes its pass and the program still writes
    // the dumps and the summary.
    action.sa_handler = OnSignal;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // The cable's moves are taken only while waiting for input, between requests.
    struct sigaction cableAction{};
    // Without this handler, SIGUSR1 and SIGUSR2 would end the process by their default action.
    cableAction.sa_handler = OnCableSignal;
    ::sigemptyset(&cableAction.sa_mask);
    ::sigaction(SIGUSR1, &cableAction, nullptr);
    ::sigaction(SIGUSR2, &cableAction, nullptr);
    // blocked holds the four signals kept out of normal running. waitMask starts as the old mask
    // and is the mask ppoll waits under.
    sigset_t blocked, waitMask;
    ::sigemptyset(&blocked);
    // Blocking these signals everywhere except inside ppoll means a signal cannot arrive between
    // the loop's check of g_stop and the start of the wait. If it did, it would be missed until
    // the next input or deadline.
    for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        ::sigaddset(&blocked, signal);
    ::sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    // Removing the four signals from waitMask makes ppoll unblock them atomically for the wait
    // only.
    for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        ::sigdelset(&waitMask, signal);

    // grantpt and unlockpt must succeed before the slave path can be opened. O_NOCTTY keeps the
    // terminal from becoming this process's controlling terminal.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::fprintf(stderr, "skymont-sim: cannot create a pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // ptsname returns a static buffer, so the path is copied into slavePath at once.
    const char* name = ::ptsname(master);
    if (!name) {
        std::fprintf(stderr, "skymont-sim: no slave path: %s\n", std::strerror(errno));
        return 1;
    }
    const std::string slavePath = name;
    // Holding the slave open keeps the terminal alive while the tool has it closed, and keeps
    // the master from seeing a hang-up whenever the tool closes its side.
    int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        std::fprintf(stderr, "skymont-sim: cannot open %s: %s\n", slavePath.c_str(), std::strerror(errno));
        return 1;
    }
    // The tool sets its own speed later, and the loop reads that speed back from this same slave
    // descriptor each time input arrives.
    MakeRaw(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);

    // The link is always recreated for this run's slave path.
    if (!linkPath.empty()) {
        struct stat st{};
        // Only an existing symbolic link is removed. A regular file at the path makes symlink fail
        // and the program exit with 1.
        if (::lstat(linkPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
            ::unlink(linkPath.c_str());
        if (::symlink(slavePath.c_str(), linkPath.c_str()) != 0) {
            std::fprintf(stderr, "skymont-sim: cannot link %s: %s\n", linkPath.c_str(), std::strerror(errno));
            return 1;
        }
    }
    // The slave path must be the first line on stdout. The flush sends it at once even when stdout
    // is a pipe, where it would otherwise sit in the buffer while the tool waits for it.
    std::printf("%s\n", slavePath.c_str());
    std::fflush(stdout);


    // From here on the model owns all protocol state. The loop only feeds it bytes and times, and
    // writes out what it returns.
    sim::AcuModel model(config);
    model.SetTrace(trace);
    // For example, --quit-after-idle 2.5 gives 2500000 µs; without the option it is 0 and never
    // ends the loop.
    const sim::Micros idleUs = static_cast<sim::Micros>(quitAfterIdle * 1e6);
    constexpr sim::Micros kExecuteGraceUs = 1000000;
    const sim::Micros started = Now();
    // Idle time is counted from the start, so a tool that never writes still ends the run after
    // the idle limit.
    sim::Micros lastInput = started;
    sim::Micros lastExecute = 0;
    int executesSeen = 0;
    // Set when the model asks for a hang-up, so the descriptors it closed are not closed again
    // after the loop.
    bool hungUp = false;

    while (!g_stop) {
        // Each pass first finds the earliest moment anything is due, then sleeps until that moment
        // or until input or a signal arrives.
        sim::Micros now = Now();
        std::optional<sim::Micros> wake;
        // Keeps the earliest of the candidate times. An empty candidate changes nothing.
        auto consider = [&](std::optional<sim::Micros> at) {
            if (at && (!wake || *at < *wake))
                wake = at;
        };
        consider(model.NextDeadline());
        consider(model.NextReplyDue());
        // The idle and execute-grace limits are waited for too, so the loop can end on time even
        // while no byte arrives.
        if (idleUs > 0)
            consider(lastInput + idleUs);
        if (exitAfterExecute && executesSeen > 0)
            consider(lastExecute + kExecuteGraceUs);

        // With no candidate, timeoutPtr stays null and ppoll waits until input or one of the four
        // signals.
        timespec timeout{};
        timespec* timeoutPtr = nullptr;
        if (wake) {
            // A time already past clamps to 0, so ppoll returns at once. For example, 2500 µs left
            // gives 0 s and 2500000 ns.
            const sim::Micros left = std::max<sim::Micros>(0, *wake - now);
            timeout.tv_sec = left / 1000000;
            timeout.tv_nsec = (left % 1000000) * 1000;
            timeoutPtr = &timeout;
        }
        pollfd pfd{master, POLLIN, 0};
        // ppoll returns -1 with EINTR when one of the unblocked signals is handled during the
        // wait. That is the normal way a stop or a cable move wakes the loop.
        const int ready = ::ppoll(&pfd, 1, timeoutPtr, &waitMask);
        if (ready < 0 && errno != EINTR) {
            std::fprintf(stderr, "skymont-sim: poll: %s\n", std::strerror(errno));
            break;
        }
        // now is taken again after the wait, so input, the model's Tick and the loop's limits all
        // use the time the wait ended.
        now = Now();
        // A cable move is taken once and cleared. Since the signals are blocked outside ppoll, the
        // handler cannot change the value between this read and the clear.
        if (g_cableMovedTo >= 0) {
            const int port = g_cableMovedTo;
            g_cableMovedTo = -1;
            if (model.Cable()) {
                model.SetCable(port);
                std::fprintf(stderr, "skymont-sim: cable in the %s Port\n", port == 0 ? "PC" : "DN");
                std::fflush(stderr);
            }
        }
        // POLLIN is checked first, so bytes still waiting are read even if a hang-up is reported
        // on the same pass.
        if (ready > 0 && (pfd.revents & POLLIN)) {
            uint8_t buffer[4096];
            // The master is non-blocking, so a spurious wake-up gives EAGAIN instead of stalling
            // the loop.
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                // The speed is read before each Feed, so requests are judged at the speed the tool
                // has just set. For example, the tool setting B19200 makes the model work at
                // 19200.
                termios tio{};
                if (::tcgetattr(slave, &tio) == 0)
                    model.SetBaud(BaudOf(::cfgetispeed(&tio)));
                if (trace)
                    std::fprintf(stderr, "skymont-sim: %10.3f read %zd byte(s), the first %s\n",
                                 static_cast<double>(now - started) / 1000.0, n, Hex(buffer[0]).c_str());
                // Every byte of the read goes to the model in one call, with one arrival time for
                // all of them.
                model.Feed(buffer, static_cast<size_t>(n), now);
                // Only a read that returned bytes resets the idle timer.
                lastInput = now;
                if (timing)
                    std::fprintf(stderr, "skymont-sim: timing read %zd at %lld\n", n, static_cast<long long>(now));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                std::fprintf(stderr, "skymont-sim: read: %s\n", std::strerror(errno));
                break;
            }
        } else if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // Cannot happen while the slave is held open; stop rather than spin.
            std::fprintf(stderr, "skymont-sim: the terminal hung up\n");
            break;
        }
        // Tick runs on every pass, including passes woken only by a timeout or a signal, so the
        // deadlines reported through NextDeadline are acted on even without input.
        model.Tick(now);

        // The due time is read before the replies are taken, so the timing line shows when this
        // batch was due rather than when the next one is.
        const std::optional<sim::Micros> due = model.NextReplyDue();
        const std::vector<uint8_t> replies = model.TakeReplies(now);
        size_t sent = 0;
        while (sent < replies.size()) {
            // A partial write only advances sent, and the loop writes the rest.
            const ssize_t w = ::write(master, replies.data() + sent, replies.size() - sent);
            if (w > 0)
                sent += static_cast<size_t>(w);
            else if (w < 0 && errno == EINTR)
                continue;
            else
                break; // the tool's input queue is full: like a line nobody reads, bytes are lost
        }
        // The logged time is taken after the write, so it can be compared with the due time to see
        // how late the bytes went out.
        if (timing && sent > 0)
            std::fprintf(stderr, "skymont-sim: timing sent %zu at %lld due %lld\n", sent,
                         static_cast<long long>(Now()), static_cast<long long>(due ? *due : now));
        if (trace) {
            // Each line with the time in milliseconds since the start, and the reply bytes as they go.
            const double ms = static_cast<double>(now - started) / 1000.0;
            // Every trace line from this pass gets the same timestamp, the time the pass started.
            for (const std::string& line : model.TakeTrace())
                std::fprintf(stderr, "skymont-sim: %10.3f %s\n", ms, line.c_str());
            // Only bytes actually written are listed, so bytes lost to a full queue do not appear
            // as sent.
            if (sent > 0) {
                std::string bytes;
                for (size_t i = 0; i < sent; ++i)
                    bytes += (i ? " " : "") + Hex(replies[i]);
                std::fprintf(stderr, "skymont-sim: %10.3f sent %s\n", static_cast<double>(Now() - started) / 1000.0,
                             bytes.c_str());
            }
        }

        // A change in the model's execute count moves lastExecute to now, so the one-second grace
        // runs from the latest execute. Executes at 0 s and 0.4 s end the run at 1.4 s.
        if (model.Stats().executes != executesSeen) {
            executesSeen = model.Stats().executes;
            lastExecute = now;
        }
        // Closing both sides gives the tool a hang-up on its port. Setting the descriptors to -1
        // and marking hungUp keeps the close after the loop from running a second time.
        if (model.HangUpRequested()) {
            ::close(master);
            ::close(slave);
            master = slave = -1;
            hungUp = true;
            std::fprintf(stderr, "skymont-sim: line hung up\n");
            break;
        }
        // The test uses >=, so the run ends on the first pass at or after the limit, and ppoll was
        // already woken at that time.
        if (idleUs > 0 && now - lastInput >= idleUs)
            break;
        if (exitAfterExecute && executesSeen > 0 && now - lastExecute >= kExecuteGraceUs)
            break;
    }

    // Reached both after a stop signal and after an error break, so the descriptors are closed in
    // either case.
    if (!hungUp) {
        ::close(master);
        ::close(slave);
    }
    if (!linkPath.empty()) {
        char target[4096];
        // readlink does not add a NUL, so the target is compared using the returned length n. The
        // link is removed only if it still points at this run's slave.
        const ssize_t n = ::readlink(linkPath.c_str(), target, sizeof target - 1);
        if (n >= 0 && std::string(target, static_cast<size_t>(n)) == slavePath)
            ::unlink(linkPath.c_str());
    }

    // Without an upload there is no last target, image stays null, and the summary reports zeros.
    const auto last = model.LastTarget();
    const sim::ReceivedImage* image = nullptr;
    if (last)
        image = &model.Images().at(*last);
    // Without an image the file is still written, empty, so the path named by --dump-image always
    // exists afterwards.
    if (!dumpImage.empty()) {
        const bool ok = image ? WriteFile(dumpImage, image->bytes.data(), image->bytes.size())
                              : WriteFile(dumpImage, nullptr, 0);
        if (!ok)
            std::fprintf(stderr, "skymont-sim: cannot write %s\n", dumpImage.c_str());
    }
    if (!dumpEeprom.empty() && !WriteFile(dumpEeprom, model.Eeprom().data(), model.Eeprom().size()))
        std::fprintf(stderr, "skymont-sim: cannot write %s\n", dumpEeprom.c_str());

    // The per-processor lines are also printed whenever --new-bootloader was used, so a run that
    // mixes bootloader generations shows what each processor received.
    if (!dumpDir.empty() || !config.newProcessors.empty())
        for (const auto& [key, received] : model.ProcessorImages()) {
            // For example, port 1 with index 0 is named "DN_0", and the file is DIR/DN_0.bin.
            const std::string name = std::string(key.first == 0 ? "PC" : "DN") + "_" + std::to_string(key.second);
            // Each line gives the generation the model assigns to that processor, its whole-block
            // count, the byte length and the 16-bit byte sum.
            std::fprintf(stderr, "skymont-sim: processor %s:%d bootloader=%s blocks=%d image_bytes=%zu image_sum=%04X\n",
                         key.first == 0 ? "PC" : "DN", key.second,
                         model.NewBootloaderAt(key.first, key.second) ? "new" : "old", received.blocks(),
                         received.bytes.size(), ByteSum16(received.bytes.data(), received.bytes.size()));
            if (!dumpDir.empty()
                && !WriteFile(dumpDir + "/" + name + ".bin", received.bytes.data(), received.bytes.size()))
                std::fprintf(stderr, "skymont-sim: cannot write %s/%s.bin\n", dumpDir.c_str(), name.c_str());
        }

    const sim::AcuStats& stats = model.Stats();
    std::string target = "none";
    if (last) {
        char text[16];
        // Port and processor code in hex, for example "PC:0". Sixteen bytes are enough for "DN:"
        // and the code.
        std::snprintf(text, sizeof text, "%s:%X", last->port == 0 ? "PC" : "DN", last->code);
        target = text;
    }
    // The summary is printed after every ending, by signal, idle limit, execute grace, hang-up or
    // loop error. It counts only what the model saw.
    std::fprintf(stderr,
                 "skymont-sim: target=%s blocks=%d image_bytes=%zu image_sum=%04X pages=%d eeprom_sum=%04X "
                 "probes=%d rejected=%d erases=%d executes=%d handshakes=%d identifications=%d shared=%d "
                 "unplugged=%d\n",
                 target.c_str(), image ? image->blocks() : 0, image ? image->bytes.size() : size_t{0},
                 image ? ByteSum16(image->bytes.data(), image->bytes.size()) : 0, model.UsedPages(),
                 model.UsedPagesSum(), stats.probes, stats.rejected, stats.erases, stats.executes,
                 stats.handshakes, stats.identifications, stats.sharedPackets, stats.unplugged);
    // An error that broke the loop still ends with status 0 once the summary is out. Only setup
    // failures return 1 or 2.
    return 0;
}
