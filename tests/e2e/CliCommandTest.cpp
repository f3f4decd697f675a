// skymont-cli's other commands: ports, info (with and without --json), execute, and usage errors.
#include <algorithm>
#include <gtest/gtest.h>

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Processes.h"

namespace {

using namespace e2e;

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

// Fixture for the skymont-cli end-to-end tests. Each test gets its own instance, so every test has
// a fresh scratch directory and freshly built samples.
class CliCommand : public ::testing::Test {
protected:
    // Builds the sample files under the scratch directory and keeps the manifest. Its entries,
    // keyed like "CTR_L4_PCU_2.10.fw image", give the byte count and 16-bit sum that the JSON
    // slots are checked against.
    void SetUp() override { manifest = MakeSamples(dir / "samples"); }
    std::string Sample(const std::string& name) const { return dir.Path() + "/samples/" + name; }
    // Puts the skymont-cli path in front of the arguments and runs it with the scratch directory
    // as working directory. The 60 is passed as Run's limit. Env defaults to empty, so no
    // SKYMONT_PORTS pin is set unless a test passes one.
    Finished Cli(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        args.insert(args.begin(), BinDir() + "/skymont-cli");
        return e2e::Run(args, env, dir.Path(), 60);
    }
    static std::string Str(const cJSON* o, const char* key)
    {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
        // Returns a sentinel when the key is missing or is not a string. A wrong type then fails
        // the EXPECT_EQ with a readable value instead of dereferencing null; cJSON_IsString is
        // false for a null item.
        return cJSON_IsString(item) ? item->valuestring : "<not a string>";
    }
    static int Int(const cJSON* o, const char* key)
    {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
        // -999 matches none of the numbers this file expects (-1 through 6, or manifest lengths),
        // so a missing or non-numeric field always fails the comparison.
        return cJSON_IsNumber(item) ? item->valueint : -999;
    }

    ScratchDir dir;
    std::map<std::string, ManifestEntry> manifest;
};

TEST_F(CliCommand, InfoJsonDescribesTheTargetAndTheLoadedImage)
{
    const Finished run = Cli({"info", Sample("CTR_L4_PCU_2.10.fw"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // cJSON_Parse returns null for text that is not JSON, which the next ASSERT catches. The
    // unique_ptr frees the whole tree with cJSON_Delete when the test leaves scope.
    Json json(cJSON_Parse(run.out.c_str()), cJSON_Delete);
    ASSERT_TRUE(json) << run.out;
    const cJSON* o = json.get();
    EXPECT_EQ(Str(o, "kind"), "fw");
    EXPECT_EQ(Int(o, "antennaType"), 3);
    EXPECT_EQ(Str(o, "family"), "L4");
    EXPECT_EQ(Int(o, "targetPort"), 0);
    EXPECT_EQ(Int(o, "config"), 1);
    EXPECT_EQ(Str(o, "targetName"), "Antenna PCU");
    EXPECT_EQ(Int(o, "imageKind"), 0);
    EXPECT_EQ(Str(o, "version"), "2.10");
    EXPECT_EQ(Str(o, "uploadFile"), "CTR_L4_PCU_2.10.fw");
    // A firmware file has no libraryPages key at all. The .ilf test checks the opposite.
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(o, "libraryPages"), nullptr);

    const cJSON* slots = cJSON_GetObjectItemCaseSensitive(o, "slots");
    ASSERT_EQ(cJSON_GetArraySize(slots), 1);
    const cJSON* slot = cJSON_GetArrayItem(slots, 0);
    EXPECT_EQ(Int(slot, "imageKind"), 0);
    EXPECT_EQ(Int(slot, "port"), 0);
    EXPECT_EQ(Int(slot, "config"), 1);
    EXPECT_EQ(Int(slot, "length"), manifest["CTR_L4_PCU_2.10.fw image"].bytes);
    char sum[8];
    // "%04X" pads to four uppercase hex digits, for example 0x0F0E becomes "0F0E". The 8-byte
    // buffer leaves room for the terminator.
    std::snprintf(sum, sizeof sum, "%04X", manifest["CTR_L4_PCU_2.10.fw image"].sum);
    EXPECT_EQ(Str(slot, "checksum"), sum);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(slot, "erase")));

    // info never connects: the USB placement question is neither asked nor shown, and the connect
    // after it never reaches a port and says nothing.
    const cJSON* messages = cJSON_GetObjectItemCaseSensitive(o, "messages");
    // An empty messages array means no prompt or connect output was collected for the JSON.
    EXPECT_EQ(cJSON_GetArraySize(messages), 0) << run.out;
    EXPECT_EQ(run.err.find("USB cable"), std::string::npos) << run.err;
}

// A ROM file names no antenna: without --antenna it is refused as TARGET FILE refuses it, with
// the console's words first and then how to name antenna and processor; --json still shows the
// image the file holds. A ROM file with both options loads.
TEST_F(CliCommand, InfoOfARomFileWithoutAnAntennaSaysSoAndShowsItsImage)
{
    const std::string rom = dir / "PANEL.rom";
    // The three lines end in "\n", "\r\n" and " \n", so the loader must accept all three
    // terminators and still produce all three words.
    WriteFile(rom, ":0000001A2B\n:00000100FF\r\n:000002C3D4 \n"); // a word in characters 8 to 11 of each token
    // The expected image holds each word low byte first: the token word 1A2B becomes bytes 2B 1A.
    // Six bytes come from three tokens.
    const std::string image("\x2B\x1A\xFF\x00\xD4\xC3", 6);
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", Sum16(image));
    // This is matched byte for byte, including the double space and the CRLF inside it.
    const std::string refusal = "The antenna information is empty.  \r\nPlease select a correct firmware file.";
    const std::string hint = "PANEL.rom is a ROM file: it names neither the antenna nor the processor. Give them "
                             "with --antenna FAMILY and --target PROCESSOR";

    // Two passes, one with no options and one with only --target. Neither names an antenna, so
    // both must be refused the same way.
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--target", "MAIN"}}) {
        std::vector<std::string> args = {"info", rom};
        args.insert(args.end(), options.begin(), options.end());
        SCOPED_TRACE(::testing::PrintToString(args));
        const Finished text = Cli(args);
        EXPECT_EQ(text.status, 1);
        EXPECT_EQ(text.out, "");
        // find(...) == 0 requires the refusal to be the very first text on stderr, followed by a
        // newline. The hint may come anywhere after it.
        EXPECT_EQ(text.err.find(refusal + "\n"), 0u) << text.err;
        EXPECT_NE(text.err.find(hint), std::string::npos) << text.err;

        // The same args get --json added, so the JSON run repeats the text run's options exactly.
        args.push_back("--json");
        const Finished run = Cli(args);
        EXPECT_EQ(run.status, 1);
        Json json(cJSON_Parse(run.out.c_str()), cJSON_Delete);
        ASSERT_TRUE(json) << run.out << run.err;
        const cJSON* o = json.get();
        EXPECT_EQ(Str(o, "kind"), "rom");
        // -1 and the null fields below show that no antenna was resolved. romImage still reports
        // the parsed 6 bytes.
        EXPECT_EQ(Int(o, "antennaType"), -1);
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(o, "family")));
        EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(o, "uploadFile")));
        const cJSON* romImage = cJSON_GetObjectItemCaseSensitive(o, "romImage");
        EXPECT_EQ(Int(romImage, "length"), 6);
        EXPECT_EQ(Str(romImage, "checksum"), sum);
        const cJSON* messages = cJSON_GetObjectItemCaseSensitive(o, "messages");
        ASSERT_EQ(cJSON_GetArraySize(messages), 1);
        EXPECT_EQ(cJSON_GetArrayItem(messages, 0)->valuestring, refusal);
        EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    }

    // upload and execute refuse it the same way, before any port is opened.
    for (const char* command : {"upload", "execute"}) {
        // No SKYMONT_PORTS pin is given. Status 1 rather than 2 shows the refusal comes from the
        // file, not from argument parsing.
        const Finished run = Cli({command, rom, "--port", "COM7", "--yes"});
        EXPECT_EQ(run.status, 1) << command;
        EXPECT_EQ(run.err.find(refusal + "\n"), 0u) << command << ": " << run.err;
        EXPECT_NE(run.err.find(hint), std::string::npos) << command << ": " << run.err;
    }

    // With an antenna but no processor only the hint: the antenna information is not empty.
    const Finished noTarget = Cli({"info", rom, "--antenna", "L4"});
    EXPECT_EQ(noTarget.status, 1);
    // Once an antenna is named, the console refusal text must be absent and only the hint remains.
    EXPECT_EQ(noTarget.err.find("antenna information"), std::string::npos) << noTarget.err;
    EXPECT_NE(noTarget.err.find(hint), std::string::npos) << noTarget.err;

    // With both --antenna and --target the ROM loads. Its single slot carries the same 6-byte
    // image and sum as romImage above.
    const Finished placed = Cli({"info", rom, "--antenna", "L4", "--target", "MAIN", "--json"});
    ASSERT_EQ(placed.status, 0) << placed.err;
    Json json(cJSON_Parse(placed.out.c_str()), cJSON_Delete);
    ASSERT_TRUE(json) << placed.out;
    const cJSON* slots = cJSON_GetObjectItemCaseSensitive(json.get(), "slots");
    ASSERT_EQ(cJSON_GetArraySize(slots), 1);
    EXPECT_EQ(Int(cJSON_GetArrayItem(slots, 0), "length"), 6);
    EXPECT_EQ(Str(cJSON_GetArrayItem(slots, 0), "checksum"), sum);
}

// A file's name with control characters in it (an escape sequence that would retitle the
// terminal, a C1 control, a carriage return that would hide the start of a line) is shown with
// them visible by info, in its summary, its messages and its JSON.
TEST_F(CliCommand, InfoShowsControlCharactersOfAFileNameVisibly)
{
    const std::string name = "CTR_L4_PCU_2.10\x1B]0;owned\x07\xC2\x9B\r.fw";
    WriteFile(dir / name, ReadFile(Sample("CTR_L4_PCU_2.10.fw")));
    const Finished text = Cli({"info", dir / name});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("CTR_L4_PCU_2.10\\x1B]0;owned\\x07\\u009B\\x0D.fw"), std::string::npos) << text.out;
    const Finished json = Cli({"info", dir / name, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    Json parsed(cJSON_Parse(json.out.c_str()), cJSON_Delete);
    ASSERT_TRUE(parsed) << json.out;
    // JSON escaping carries the control characters, so after cJSON_Parse decodes them the field
    // equals the raw name.
    EXPECT_EQ(Str(parsed.get(), "uploadFile"), name); // the same name to a JSON reader
    // Checks stdout and stderr of both runs, so no raw escape, bell, C1 or carriage-return byte
    // survives in any output.
    for (const Finished* run : {&text, &json})
        for (const std::string& bytes : {run->out, run->err}) {
            EXPECT_EQ(bytes.find('\x1B'), std::string::npos) << bytes;
            EXPECT_EQ(bytes.find('\x07'), std::string::npos) << bytes;
            EXPECT_EQ(bytes.find("\xC2\x9B"), std::string::npos) << bytes;
            EXPECT_EQ(bytes.find('\r'), std::string::npos) << bytes;
        }

    // A ROM file's name in the refusal's hint as well.
    const std::string rom = "PANEL\x1B[2J.rom";
    WriteFile(dir / rom, ":0000001A2B\n");
    // --antenna without --target takes the hint path, so the escaped name is checked inside the
    // hint as well.
    const Finished refused = Cli({"info", dir / rom, "--antenna", "L4"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("PANEL\\x1B[2J.rom is a ROM file"), std::string::npos) << refused.err;
}

TEST_F(CliCommand, InfoJsonListsEveryImageOfAPackageAndThePagesOfALibrary)
{
    const Finished package = Cli({"info", Sample("L80_240131.fwp"), "--json"});
    ASSERT_EQ(package.status, 0) << package.err;
    Json p(cJSON_Parse(package.out.c_str()), cJSON_Delete);
    ASSERT_TRUE(p);
    EXPECT_EQ(package.err.find("USB cable"), std::string::npos) << package.err; // info never connects
    EXPECT_EQ(Str(p.get(), "uploadFile"), "L80_240131.fwp");
    const cJSON* slots = cJSON_GetObjectItemCaseSensitive(p.get(), "slots");
    ASSERT_EQ(cJSON_GetArraySize(slots), 3);
    // The keys are in the order the slots are expected, so index i pairs each slot with its
    // manifest entry.
    const char* keys[3] = {"L80_240131.fwp PC:0:FWA", "L80_240131.fwp PC:1:FWA", "L80_240131.fwp PC:0:FWX"};
    for (int i = 0; i < 3; ++i) {
        const cJSON* slot = cJSON_GetArrayItem(slots, i);
        char sum[8];
        std::snprintf(sum, sizeof sum, "%04X", manifest[keys[i]].sum);
        EXPECT_EQ(Int(slot, "length"), manifest[keys[i]].bytes) << keys[i];
        EXPECT_EQ(Str(slot, "checksum"), sum) << keys[i];
    }

    const Finished library = Cli({"info", Sample("JSERIES_LIB.ilf"), "--json"});
    ASSERT_EQ(library.status, 0) << library.err;
    Json l(cJSON_Parse(library.out.c_str()), cJSON_Delete);
    ASSERT_TRUE(l);
    EXPECT_EQ(Str(l.get(), "kind"), "ilf");
    EXPECT_EQ(Str(l.get(), "targetName"), "Library");
    EXPECT_EQ(Int(l.get(), "imageKind"), 2);
    EXPECT_EQ(Str(l.get(), "uploadFile"), "JSERIES_LIB.ilf");
    EXPECT_GT(Int(l.get(), "libraryPages"), 0);
    // A library reports pages but no firmware slots.
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(l.get(), "slots")), 0);
}

TEST_F(CliCommand, InfoRefusesAFileItCannotPlaceAndShowsWhy)
{
    // ACU content under a name the tool does not recognise, refused with the support list on
    // stderr and nothing on stdout.
    WriteFile(dir / "FIRMWARE_MAIN_1.00.fw", ReadFile(Sample("ACU_LP_MAIN_1.05.fw")));
    const Finished noToken = Cli({"info", dir / "FIRMWARE_MAIN_1.00.fw"});
    EXPECT_EQ(noToken.status, 1);
    // Matched exactly, including the CR before the newline and the trailing space of the list.
    EXPECT_NE(noToken.err.find("The file is not supported by this version of Vudadaror Skymont. \r\nSUPPORT LIST : "
                               "u&uw&s jMediator j&jw l lMediator x&l7 \n"),
              std::string::npos)
        << noToken.err;
    EXPECT_EQ(noToken.out, "");

    // A controller's file named for the ACU's main processor: the loader refuses the class prefix.
    WriteFile(dir / "ACU_LP_MAIN_1.00.fw", ReadFile(Sample("CTR_L4_PCU_2.10.fw")));
    const Finished wrongClass = Cli({"info", dir / "ACU_LP_MAIN_1.00.fw", "--json"});
    EXPECT_EQ(wrongClass.status, 1);
    EXPECT_NE(wrongClass.err.find("The selected file is not the target file for ACU"), std::string::npos)
        << wrongClass.err;
    Json j(cJSON_Parse(wrongClass.out.c_str()), cJSON_Delete);
    ASSERT_TRUE(j) << wrongClass.out;
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(j.get(), "slots")), 0);
    // uploadFile is null and slots is empty, so nothing would be sent for this file.
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(j.get(), "uploadFile"))); // UPLOAD would send nothing

    // This file is never created, so info fails on a path that does not exist.
    const Finished missing = Cli({"info", dir / "LSERIES_NONE.ilf"});
    EXPECT_EQ(missing.status, 1);
}

// The help's example of a pin names a device as the system it runs on names one.
TEST_F(CliCommand, HelpPinsAPortByTheSystemsOwnDeviceName)
{
    // Runs the launch CliFor builds rather than Cli, because the help text depends on the build
    // being run, as UnderWine() tells.
    CliLaunch cli = CliFor({}); // under Wine, the Windows build's
    cli.argv.push_back("--help");
    const Finished help = e2e::Run(cli.argv, cli.env, dir.Path(), 60);
    EXPECT_EQ(help.status, 0);
    const std::string windows = "SKYMONT_PORTS=COM7=COM5\n", linux = "SKYMONT_PORTS=COM7=/dev/ttyUSB0\n";
    std::string out = help.out;
    // Carriage returns are stripped so the same "\n"-terminated search works on CRLF output.
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    // The example for this system must be present and the other system's example absent.
    EXPECT_NE(out.find(UnderWine() ? windows : linux), std::string::npos) << out;
    EXPECT_EQ(out.find(UnderWine() ? linux : windows), std::string::npos) << out;
}

TEST_F(CliCommand, UsageErrorsExitWithTwo)
{
    // Each call is a malformed invocation: no command, upload without --port, two port values the
    // tool rejects with status 2, and an unknown option. --help alone exits 0.
    EXPECT_EQ(Cli({}).status, 2);
    EXPECT_EQ(Cli({"upload", Sample("CTR_L4_PCU_2.10.fw")}).status, 2);
    EXPECT_EQ(Cli({"upload", Sample("CTR_L4_PCU_2.10.fw"), "--port", "COM21"}).status, 2);
    EXPECT_EQ(Cli({"upload", Sample("CTR_L4_PCU_2.10.fw"), "--port", "ttyS0"}).status, 2);
    EXPECT_EQ(Cli({"execute", Sample("CTR_L4_PCU_2.10.fw"), "--port", "COM3", "--bogus"}).status, 2);
    EXPECT_EQ(Cli({"--help"}).status, 0);
}

TEST_F(CliCommand, PortsListsAPinnedPortAndUploadExplainsAMissingOne)
{
    Sim sim(dir, {"--family", "R7"});
    ASSERT_TRUE(sim.Started());
    // The pin maps COM17 to the simulator's link path, so ports must list that name.
    const Finished ports = Cli({"ports"}, {{"SKYMONT_PORTS", "COM17=" + sim.LinkPath()}});
    EXPECT_EQ(ports.status, 0);
    const std::string line = "COM17\t" + sim.LinkPath() + "\t";
    // The entry must start the output or follow a newline. This checks that COM17 is a whole first
    // field, followed by a tab, the path and another tab.
    EXPECT_TRUE(ports.out.find(line) == 0 || ports.out.find("\n" + line) != std::string::npos) << ports.out;

    // COM18 is pinned to nothing that exists.
    const Finished upload = Cli({"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM18", "--yes"},
                                {{"SKYMONT_PORTS", "COM18=" + (dir / "absent")}});
    EXPECT_EQ(upload.status, 1);
    EXPECT_NE(upload.err.find("COMPORT OPEN ERROR : COM18\n"), std::string::npos) << upload.err;
    EXPECT_NE(upload.err.find("COM18 is not present"), std::string::npos) << upload.err;
}

TEST_F(CliCommand, PortWithoutPermissionSaysHowToGetIt)
{
    // Clearing permission bits does not stop root from opening the device, so the test would not
    // see the error.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may open any device";
    Sim sim(dir, {"--family", "R7"});
    ASSERT_TRUE(sim.Started());
    // Mode 0 removes every permission bit, so a non-root open fails on permissions rather than on
    // absence.
    ASSERT_EQ(::chmod(sim.LinkPath().c_str(), 0), 0);
    const Finished upload = Cli({"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM19", "--yes"},
                                {{"SKYMONT_PORTS", "COM19=" + sim.LinkPath()}});
    EXPECT_EQ(upload.status, 1);
    EXPECT_NE(upload.err.find("COMPORT OPEN ERROR : COM19\n"), std::string::npos) << upload.err;
    // The message must point to the dialout group as the way to get access.
    EXPECT_NE(upload.err.find("dialout"), std::string::npos) << upload.err;
}

TEST_F(CliCommand, PortHeldByAnotherProgramNamesThatProgram)
{
    Sim sim(dir, {"--family", "R7"});
    ASSERT_TRUE(sim.Started());
    // Another program holds the port: it has it open and locked, as a terminal program does.
    int ready[2];
    // The pipe lets the parent wait until the child has tried to open and lock the port, so the
    // upload never races the lock.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::prctl(PR_SET_NAME, "portgrabber", 0, 0, 0);
        const int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        // '1' only if both the open and the non-blocking exclusive flock succeed.
        const char byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        // The child never returns into the test framework. It waits until the parent's SIGKILL.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool held = ::read(ready[0], &byte, 1) == 1 && byte == '1';
    ::close(ready[0]);

    const Finished upload = Cli({"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM16", "--yes"},
                                {{"SKYMONT_PORTS", "COM16=" + sim.LinkPath()}});
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // Asserted only after the child is killed and reaped, so a failed lock never leaves the child
    // running.
    ASSERT_TRUE(held);
    EXPECT_EQ(upload.status, 1);
    EXPECT_NE(upload.err.find("COMPORT OPEN ERROR : COM16\n"), std::string::npos) << upload.err;
    // The simulator keeps its terminal side open as well, so it is named too.
    const size_t line = upload.err.find("is in use by another program.\nskymont-cli: It is held by skymont-sim (process ");
    ASSERT_NE(line, std::string::npos) << upload.err;
    EXPECT_NE(upload.err.find(") and portgrabber (process " + std::to_string(holder) + ").\n", line),
              std::string::npos)
        << upload.err;
}

TEST_F(CliCommand, ExecuteSendsTheStartRequestAtBothLineSpeeds)
{
    struct Case {
        const char* family;
        std::vector<std::string> args;
        const char* blocks; // what the simulator kept written
    };
    // execute on the L4 file writes no blocks ("0"). upload with --execute on the R7 file writes 4
    // before the start requests.
    const Case cases[] = {
        {"L4", {"execute", Sample("CTR_L4_PCU_2.10.fw"), "--port", "COM20", "--yes"}, "0"},
        {"R7", {"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM20", "--yes", "--execute"}, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Sim sim(dir, {"--family", c.family});
        ASSERT_TRUE(sim.Started());
        const Finished run = Cli(c.args, {{"SKYMONT_PORTS", "COM20=" + sim.LinkPath()}});
        // Stop returns the simulator's counters as strings keyed by name, read with at() so a
        // missing counter throws.
        const auto received = sim.Stop();
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("Please manually turn off/turn on the ACU power.\n"), std::string::npos) << run.err;
        // Three requests at 19200 baud and three at 57600.
        EXPECT_EQ(received.at("executes"), "6") << sim.Errors();
        EXPECT_EQ(received.at("blocks"), c.blocks);
    }
}

// A file the window refuses (an ACU image in a file named for the PCU; an empty .fw) is refused by
// execute with the window's message, and nothing reaches the line: no port-select text, no
// handshake, no start request.
TEST_F(CliCommand, ExecuteOfARefusedFileSendsNothing)
{
    const std::string misplaced = dir.Path() + "/CTR_L4_PCU_9.99.fw";
    std::filesystem::copy_file(Sample("ACU_BP_J4_MAIN_1.25.fw"), misplaced);
    const std::string empty = dir.Path() + "/CTR_L4_PCU_2.12.fw";
    // Creates a zero-length file, which the window refuses as holding no image.
    std::ofstream(empty).flush();
    for (const std::string& refused : {misplaced, empty}) {
        SCOPED_TRACE(refused);
        // info runs first so its refusal text can be compared with what execute prints.
        const Finished info = Cli({"info", refused}, {});
        ASSERT_EQ(info.status, 1) << info.out << info.err;
        Sim sim(dir, {"--family", "L4"});
        ASSERT_TRUE(sim.Started());
        const Finished run =
            Cli({"execute", refused, "--port", "COM20", "--yes"}, {{"SKYMONT_PORTS", "COM20=" + sim.LinkPath()}});
        const auto received = sim.Stop();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("nothing was loaded; EXECUTE sends nothing."), std::string::npos) << run.err;
        // The window's refusal text, as info shows it too.
        const std::string refusal = info.err.substr(0, info.err.find('\n'));
        // An empty refusal would make the find below succeed at position 0 for any output.
        ASSERT_FALSE(refusal.empty());
        EXPECT_NE((run.out + run.err).find(refusal), std::string::npos) << "info: " << info.err << "\nexecute: " << run.err;
        // Only the empty file has the extra text saying it holds no image.
        if (refused == empty) {
            EXPECT_NE(run.err.find("HOLDS NO FIRMWARE IMAGE"), std::string::npos) << run.err;
        }
        // Zero start requests and zero handshakes show that nothing of the exchange reached the
        // simulator.
        EXPECT_EQ(received.at("executes"), "0") << sim.Errors();
        EXPECT_EQ(received.at("handshakes"), "0") << sim.Errors();
    }
}

} // namespace
