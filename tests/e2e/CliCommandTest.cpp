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

class CliCommand : public ::testing::Test {
protected:
    void SetUp() override { manifest = MakeSamples(dir / "samples"); }
    std::string Sample(const std::string& name) const { return dir.Path() + "/samples/" + name; }
    Finished Cli(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        args.insert(args.begin(), BinDir() + "/skymont-cli");
        return e2e::Run(args, env, dir.Path(), 60);
    }
    static std::string Str(const cJSON* o, const char* key)
    {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
        return cJSON_IsString(item) ? item->valuestring : "<not a string>";
    }
    static int Int(const cJSON* o, const char* key)
    {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(o, key);
        return cJSON_IsNumber(item) ? item->valueint : -999;
    }

    ScratchDir dir;
    std::map<std::string, ManifestEntry> manifest;
};

TEST_F(CliCommand, InfoJsonDescribesTheTargetAndTheLoadedImage)
{
    const Finished run = Cli({"info", Sample("CTR_L4_PCU_2.10.fw"), "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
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
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(o, "libraryPages"), nullptr);

    const cJSON* slots = cJSON_GetObjectItemCaseSensitive(o, "slots");
    ASSERT_EQ(cJSON_GetArraySize(slots), 1);
    const cJSON* slot = cJSON_GetArrayItem(slots, 0);
    EXPECT_EQ(Int(slot, "imageKind"), 0);
    EXPECT_EQ(Int(slot, "port"), 0);
    EXPECT_EQ(Int(slot, "config"), 1);
    EXPECT_EQ(Int(slot, "length"), manifest["CTR_L4_PCU_2.10.fw image"].bytes);
    char sum[8];
    std::snprintf(sum, sizeof sum, "%04X", manifest["CTR_L4_PCU_2.10.fw image"].sum);
    EXPECT_EQ(Str(slot, "checksum"), sum);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(slot, "erase")));

    // The USB placement question, answered OK; the connect after it never reaches a port and
    // says nothing.
    const cJSON* messages = cJSON_GetObjectItemCaseSensitive(o, "messages");
    ASSERT_EQ(cJSON_GetArraySize(messages), 1);
    EXPECT_STREQ(cJSON_GetArrayItem(messages, 0)->valuestring,
                 "Is the USB cable connected to the PC port on the ACU?  ");
}

TEST_F(CliCommand, InfoJsonListsEveryImageOfAPackageAndThePagesOfALibrary)
{
    const Finished package = Cli({"info", Sample("L80_240131.fwp"), "--json"});
    ASSERT_EQ(package.status, 0) << package.err;
    Json p(cJSON_Parse(package.out.c_str()), cJSON_Delete);
    ASSERT_TRUE(p);
    EXPECT_EQ(Str(p.get(), "uploadFile"), "L80_240131.fwp");
    const cJSON* slots = cJSON_GetObjectItemCaseSensitive(p.get(), "slots");
    ASSERT_EQ(cJSON_GetArraySize(slots), 3);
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
    EXPECT_EQ(cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(l.get(), "slots")), 0);
}

TEST_F(CliCommand, InfoRefusesAFileItCannotPlaceAndShowsWhy)
{
    WriteFile(dir / "FIRMWARE_MAIN_1.00.fw", ReadFile(Sample("ACU_LP_MAIN_1.05.fw")));
    const Finished noToken = Cli({"info", dir / "FIRMWARE_MAIN_1.00.fw"});
    EXPECT_EQ(noToken.status, 1);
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
    EXPECT_TRUE(cJSON_IsNull(cJSON_GetObjectItemCaseSensitive(j.get(), "uploadFile"))); // UPLOAD would send nothing

    const Finished missing = Cli({"info", dir / "LSERIES_NONE.ilf"});
    EXPECT_EQ(missing.status, 1);
}

// The help's example of a pin names a device as the system it runs on names one.
TEST_F(CliCommand, HelpPinsAPortByTheSystemsOwnDeviceName)
{
    CliLaunch cli = CliFor({}); // under Wine, the Windows build's
    cli.argv.push_back("--help");
    const Finished help = e2e::Run(cli.argv, cli.env, dir.Path(), 60);
    EXPECT_EQ(help.status, 0);
    const std::string windows = "SKYMONT_PORTS=COM7=COM5\n", linux = "SKYMONT_PORTS=COM7=/dev/ttyUSB0\n";
    std::string out = help.out;
    out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
    EXPECT_NE(out.find(UnderWine() ? windows : linux), std::string::npos) << out;
    EXPECT_EQ(out.find(UnderWine() ? linux : windows), std::string::npos) << out;
}

TEST_F(CliCommand, UsageErrorsExitWithTwo)
{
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
    const Finished ports = Cli({"ports"}, {{"SKYMONT_PORTS", "COM17=" + sim.LinkPath()}});
    EXPECT_EQ(ports.status, 0);
    const std::string line = "COM17\t" + sim.LinkPath() + "\t";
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
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may open any device";
    Sim sim(dir, {"--family", "R7"});
    ASSERT_TRUE(sim.Started());
    ASSERT_EQ(::chmod(sim.LinkPath().c_str(), 0), 0);
    const Finished upload = Cli({"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM19", "--yes"},
                                {{"SKYMONT_PORTS", "COM19=" + sim.LinkPath()}});
    EXPECT_EQ(upload.status, 1);
    EXPECT_NE(upload.err.find("COMPORT OPEN ERROR : COM19\n"), std::string::npos) << upload.err;
    EXPECT_NE(upload.err.find("dialout"), std::string::npos) << upload.err;
}

TEST_F(CliCommand, PortHeldByAnotherProgramNamesThatProgram)
{
    Sim sim(dir, {"--family", "R7"});
    ASSERT_TRUE(sim.Started());
    // Another program holds the port: it has it open and locked, as a terminal program does.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::prctl(PR_SET_NAME, "portgrabber", 0, 0, 0);
        const int fd = ::open(sim.LinkPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        const char byte = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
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
    const Case cases[] = {
        {"L4", {"execute", Sample("CTR_L4_PCU_2.10.fw"), "--port", "COM20", "--yes"}, "0"},
        {"R7", {"upload", Sample("ACU_BP_J4_MAIN_1.25.fw"), "--port", "COM20", "--yes", "--execute"}, "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Sim sim(dir, {"--family", c.family});
        ASSERT_TRUE(sim.Started());
        const Finished run = Cli(c.args, {{"SKYMONT_PORTS", "COM20=" + sim.LinkPath()}});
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
    std::ofstream(empty).flush();
    for (const std::string& refused : {misplaced, empty}) {
        SCOPED_TRACE(refused);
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
        ASSERT_FALSE(refusal.empty());
        EXPECT_NE((run.out + run.err).find(refusal), std::string::npos) << "info: " << info.err << "\nexecute: " << run.err;
        if (refused == empty) {
            EXPECT_NE(run.err.find("HOLDS NO FIRMWARE IMAGE"), std::string::npos) << run.err;
        }
        EXPECT_EQ(received.at("executes"), "0") << sim.Errors();
        EXPECT_EQ(received.at("handshakes"), "0") << sim.Errors();
    }
}

} // namespace
