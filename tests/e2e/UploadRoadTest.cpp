// Whole uploads from the command line: skymont-cli against skymont-sim on a pseudo-terminal, for
// every antenna family's road, libraries of every layout, and the ways an upload fails.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/FwxBuilder.h"
#include "Processes.h"
#include "library/EEPROMLoader.h"

namespace {

using namespace e2e;

const std::string kWritten = "The uploaded program is successfully written.";
const std::string kLibraryWritten = "The uploaded library data is successfully written.";

// A plain image whose bytes depend on the seed.
std::string Image(unsigned seed, size_t length)
{
    std::string image(length, '\0');
    for (size_t i = 0; i < length; ++i) {
        seed = seed * 1664525u + 1013904223u;
        image[i] = static_cast<char>(seed >> 24);
    }
    return image;
}

bool EndsWithLine(const std::string& out, const std::string& line)
{
    const std::string tail = line + "\n";
    return out.size() >= tail.size() && out.compare(out.size() - tail.size(), tail.size(), tail) == 0;
}

// Each test: its own folder with a fresh set of sample files, and a COM number of its own.
class CliUpload : public ::testing::Test {
protected:
    void SetUp() override
    {
        samplesDir = dir / "samples";
        manifest = MakeSamples(samplesDir);
        ASSERT_FALSE(manifest.empty()) << "skymont-mksamples wrote no manifest";
    }

    std::string Sample(const std::string& name) const { return samplesDir + "/" + name; }

    // A sample file under another name: identification goes by the name, the content does not
    // depend on the family.
    std::string SampleAs(const std::string& sample, const std::string& name)
    {
        const std::string path = dir / name;
        WriteFile(path, ReadFile(Sample(sample)));
        return path;
    }

    Finished Upload(Sim& sim, const std::string& file, int com, std::vector<std::string> extra = {"--yes"})
    {
        std::vector<std::string> args = {"upload", file, "--port", "COM" + std::to_string(com)};
        args.insert(args.end(), extra.begin(), extra.end());
        return e2e::RunCli(args, com, sim.LinkPath(), dir.Path(), 90);
    }

    // The simulator keeps whole blocks: the image is their first `bytes` bytes.
    void ExpectImageReceived(int bytes, unsigned sum)
    {
        const std::string image = ReadFile(dir / "image");
        ASSERT_GE(image.size(), static_cast<size_t>(bytes));
        EXPECT_EQ(image.size() % 256, 0u);
        EXPECT_EQ(Sum16(image.substr(0, static_cast<size_t>(bytes))), sum);
    }

    ScratchDir dir;
    std::string samplesDir;
    std::map<std::string, ManifestEntry> manifest;
};

// ---------------------------------------------------------------------------------------------
// Every family's road, with the old and the new bootloader where the road differs.

struct Road {
    const char* name;
    std::vector<std::string> sim;
    const char* file;      // the file given to skymont-cli
    const char* sample;    // copied from this sample (empty: a .fwx container built below)
    const char* manifest;  // the expected image, from the samples' manifest (empty: the built FW/X image)
    const char* target;    // the processor the simulator saw written, port:code
    bool erase;
    int com;
    bool builtFwa = false; // a built container whose FW/A image is expected (an old bootloader)
};

void PrintTo(const Road& road, std::ostream* os) { *os << road.name; }

class FamilyRoad : public CliUpload, public ::testing::WithParamInterface<Road> {};

TEST_P(FamilyRoad, WritesTheImageIntoItsTarget)
{
    const Road& road = GetParam();
    std::string file;
    int bytes = 0;
    unsigned sum = 0;
    if (road.sample[0] != '\0') {
        file = SampleAs(road.sample, road.file);
        ASSERT_TRUE(manifest.count(road.manifest)) << road.manifest;
        bytes = manifest[road.manifest].bytes;
        sum = manifest[road.manifest].sum;
    } else {
        // A container for a family without a sample: the product and target texts decide.
        const std::string name = road.file;
        FwxBuilder b;
        b.product = name.substr(0, name.find('_') + 1);
        b.target = name.substr(name.find('_') + 1, name.rfind('_') - name.find('_'));
        b.version = "1.500000";
        b.fwa.plain = Image(static_cast<unsigned>(road.com), 700);
        b.fwx.plain = Image(static_cast<unsigned>(road.com) + 100, 600);
        file = dir / road.file;
        WriteFile(file, b.Text());
        const std::string& expected = road.builtFwa ? b.fwa.plain : b.fwx.plain;
        bytes = static_cast<int>(expected.size());
        sum = Sum16(expected);
    }

    Sim sim(dir, road.sim);
    ASSERT_TRUE(sim.Started()) << sim.Errors();
    const Finished run = Upload(sim, file, road.com);
    const auto received = sim.Stop();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("The program is uploading.....\n"), std::string::npos) << run.out;
    EXPECT_TRUE(EndsWithLine(run.out, kWritten)) << run.out << run.err;
    // The confirmation names what goes where; the progress lines say the time taken.
    const std::string name = file.substr(file.rfind('/') + 1);
    EXPECT_NE(run.err.find("Are you sure the program upgrading?\nFile: " + name + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("\nCOM port: COM" + std::to_string(road.com) + "\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("\n100 %, 0:"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find(" elapsed"), std::string::npos) << run.out;
    // A line names the step before the first block; the last progress line says where the upload
    // ended and how long it took, just before the outcome.
    EXPECT_NE(run.out.find("The program is uploading.....\nFinding the bootloader\u2026\n"), std::string::npos) << run.out;
    const size_t last = run.out.rfind("\n100 %, written in 0:");
    ASSERT_NE(last, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\n', last + 1) + 1, run.out.rfind(kWritten)) << run.out;
    ASSERT_TRUE(received.count("target")) << sim.Errors();
    EXPECT_EQ(received.at("target"), road.target);
    EXPECT_EQ(received.at("erases"), road.erase ? "1" : "0");
    ExpectImageReceived(bytes, sum);
}

const std::vector<std::string> kOld = {};
const std::vector<std::string> kNew = {"--bootloader", "new"};
std::vector<std::string> Family(const char* family, const std::vector<std::string>& more)
{
    std::vector<std::string> args = {"--family", family};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

INSTANTIATE_TEST_SUITE_P(
    E2e, FamilyRoad,
    ::testing::Values(
        Road{"R7_old", Family("R7", kOld), "ACU_BP_J4_MAIN_1.25.fw", "ACU_BP_J4_MAIN_1.25.fw",
             "ACU_BP_J4_MAIN_1.25.fw image", "PC:0", false, 2},
        Road{"R7_new", Family("R7", kNew), "R7_MAIN_1.30.fwx", "R7_MAIN_1.30.fwx", "R7_MAIN_1.30.fwx FWX", "PC:0",
             false, 3},
        Road{"JN_old", Family("JN", kOld), "MEDIATOR_MAIN_1.05.fw", "ACU_LP_MAIN_1.05.fw",
             "ACU_LP_MAIN_1.05.fw image", "PC:0", false, 4},
        Road{"JN_new", Family("JN", kNew), "JN_MAIN_1.50.fwx", "", "", "PC:0", false, 5},
        Road{"J4_old", Family("J4", kOld), "CTR_J4_PCU_2.10.fw", "CTR_L4_PCU_2.10.fw", "CTR_L4_PCU_2.10.fw image",
             "PC:1", true, 6},
        Road{"J4_new", Family("J4", kNew), "J_PCU_1.50.fwx", "", "", "PC:1", false, 7},
        Road{"L4_old", Family("L4", kOld), "CTR_L4_PCU_2.10.fw", "CTR_L4_PCU_2.10.fw", "CTR_L4_PCU_2.10.fw image",
             "PC:1", true, 8},
        Road{"L4_new_fwx", Family("L4", kNew), "L4_MAIN_1.05.fwx", "L4_MAIN_1.05.fwx", "L4_MAIN_1.05.fwx FWX",
             "PC:0", false, 9},
        Road{"L4_DN_Port", Family("L4", kOld), "ACU_LP_GYRO_1.05.fw", "ACU_LP_MAIN_1.05.fw",
             "ACU_LP_MAIN_1.05.fw image", "DN:0", false, 10},
        // The J4/J7 gyro, the only processor on its DN Port: the port check finds the ACU by the
        // identification of processor 2 there too. A new bootloader takes routed packets (1F).
        Road{"J4_DN_Port_old", Family("J4", kOld), "ACU_BP_J2_GYRO_1.05.fw", "ACU_LP_MAIN_1.05.fw",
             "ACU_LP_MAIN_1.05.fw image", "DN:0", false, 11},
        Road{"J4_DN_Port_fwx_old", Family("J4", kOld), "J_GYRO_1.50.fwx", "", "", "DN:0", false, 12, true},
        Road{"J4_DN_Port_fwx_new", Family("J4", kNew), "J_GYRO_1.50.fwx", "", "", "DN:1", false, 17},
        Road{"LN_old", Family("LN", kOld), "LN_MAIN_1.05.fw", "ACU_LP_MAIN_1.05.fw", "ACU_LP_MAIN_1.05.fw image",
             "PC:0", false, 13},
        Road{"LN_new", Family("LN", kNew), "LN_MAIN_1.50.fwx", "", "", "PC:0", false, 14},
        Road{"X_old", Family("X", kOld), "XSERIES_MAIN_2.00.fwx", "XSERIES_MAIN_2.00.fwx", "XSERIES_MAIN_2.00.fwx FWA",
             "PC:0", false, 15},
        Road{"X_new", Family("X", kNew), "XSERIES_MAIN_2.00.fwx", "XSERIES_MAIN_2.00.fwx",
             "XSERIES_MAIN_2.00.fwx FWX", "PC:0", false, 16}),
    [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

// The history names the file by its whole path, written the system's way, however it was typed:
// here from the current folder, through a folder and back out of it. Under Wine the Linux folder
// is the Windows path of drive Z:, with "\\" between its parts.
TEST_F(CliUpload, TheRecordNamesTheFileByItsWholePathHoweverItWasTyped)
{
    Sim sim(dir, Family("L4", kOld));
    ASSERT_TRUE(sim.Started()) << sim.Errors();
    ClearHistory(dir.Path());
    CliLaunch cli = CliFor({{12, sim.LinkPath()}});
    // Started in the test's folder (env -C), where the path typed leads.
    cli.argv.insert(cli.argv.begin(), {"/usr/bin/env", "-C", dir.Path()});
    cli.argv.insert(cli.argv.end(), {"upload", "samples/../samples/./CTR_L4_PCU_2.10.fw", "--port", "COM12", "--yes"});
    const Finished run = e2e::Run(cli.argv, cli.env, dir.Path(), 90);
    sim.Stop();
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    // The folder as the system names it (the temporary folder may lie behind a link).
    std::string whole = std::filesystem::canonical(dir.Path()).string() + "/samples/CTR_L4_PCU_2.10.fw";
    if (UnderWine()) {
        std::replace(whole.begin(), whole.end(), '/', '\\');
        whole = "Z:" + whole;
    }
    const std::string history = ReadFile(HistoryPathFor(dir.Path()));
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> line(cJSON_Parse(history.c_str()), cJSON_Delete);
    ASSERT_TRUE(line) << history;
    const cJSON* file = cJSON_GetObjectItemCaseSensitive(line.get(), "file");
    ASSERT_TRUE(cJSON_IsString(file)) << history;
    EXPECT_EQ(std::string(file->valuestring), whole);
}

// ---------------------------------------------------------------------------------------------
// Libraries of every layout land in the EEPROM page by page.

struct LibraryRoad {
    const char* name;
    const char* family;
    const char* file;
    int com;
};

void PrintTo(const LibraryRoad& road, std::ostream* os) { *os << road.name; }

class LibraryUpload : public CliUpload, public ::testing::WithParamInterface<LibraryRoad> {};

TEST_P(LibraryUpload, WritesEveryUsedPage)
{
    const LibraryRoad& road = GetParam();
    // The pages the library holds, read by the library reader of the family's layout.
    CEEPROMLoader pages;
    switch (std::string(road.family)[0]) {
    case 'R':
        pages.R7::CEEPROMLoader::LoadFile(Sample(road.file));
        break;
    case 'J':
        pages.ANT_J::CEEPROMLoader::LoadFile(Sample(road.file));
        break;
    case 'L':
        pages.ANT_L::CEEPROMLoader::LoadFile(Sample(road.file));
        break;
    default:
        pages.CEEPROMLoader::LoadFile(Sample(road.file));
        break;
    }
    ASSERT_GT(pages.UsedPageCount(), 0);

    Sim sim(dir, {"--family", road.family});
    ASSERT_TRUE(sim.Started()) << sim.Errors();
    const Finished run = Upload(sim, Sample(road.file), road.com);
    const auto received = sim.Stop();

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("The library is uploading.....\n"), std::string::npos) << run.out;
    EXPECT_TRUE(EndsWithLine(run.out, kLibraryWritten)) << run.out << run.err;
    ASSERT_TRUE(received.count("pages")) << sim.Errors();
    EXPECT_EQ(received.at("pages"), std::to_string(pages.UsedPageCount()));
    const std::string eeprom = ReadFile(dir / "eeprom");
    ASSERT_EQ(eeprom.size(), 32768u);
    for (int page = 0; page < CEEPROMLoader::kPageCount; ++page) {
        const std::string written = eeprom.substr(static_cast<size_t>(page) * 64, 64);
        if (pages.PageUsed(page))
            EXPECT_EQ(written, std::string(reinterpret_cast<const char*>(pages.Page(page)), 64)) << "page " << page;
        else
            EXPECT_EQ(written, std::string(64, '\xFF')) << "page " << page;
    }
}

INSTANTIATE_TEST_SUITE_P(E2e, LibraryUpload,
                         ::testing::Values(LibraryRoad{"R7_layout", "R7", "R7_SERIES_LIB.ilf", 2},
                                           LibraryRoad{"J4_layout", "J4", "JSERIES_LIB.ilf", 3},
                                           LibraryRoad{"L4_layout", "L4", "LSERIES_LIB.ilf", 4},
                                           LibraryRoad{"X_layout", "X", "XSERIES_LIB.ilf", 5}),
                         [](const ::testing::TestParamInfo<LibraryRoad>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures: a clear outcome, exit status 1, and no hang.

struct Failure {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> cli;
    std::string outcome; // the last line on standard output ("" when no upload ran)
    std::string error;   // a text on standard error
    int com;
    // The Windows program cannot tell that a pinned port went away without opening it again,
    // so there it gives no reason for a dropped line.
    bool errorOnWindows = true;
};

void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

class FailedUpload : public CliUpload, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedUpload, EndsWithItsMessage)
{
    const Failure& f = GetParam();
    Sim sim(dir, f.sim);
    ASSERT_TRUE(sim.Started()) << sim.Errors();
    const Finished run = Upload(sim, Sample("ACU_BP_J4_MAIN_1.25.fw"), f.com, f.cli);
    const auto received = sim.Stop();

    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    if (!f.outcome.empty())
        EXPECT_TRUE(EndsWithLine(run.out, f.outcome)) << run.out << run.err;
    else
        EXPECT_EQ(run.out.find("uploading....."), std::string::npos) << run.out;
    if (f.errorOnWindows || !UnderWine()) {
        EXPECT_NE(run.err.find(f.error), std::string::npos) << run.err;
    }
    // Never the whole image: the simulator kept fewer blocks than a full upload of 700 bytes.
    ASSERT_TRUE(received.count("blocks")) << sim.Errors();
    EXPECT_LT(std::stoi(received.at("blocks")), 3);
}

INSTANTIATE_TEST_SUITE_P(
    E2e, FailedUpload,
    ::testing::Values(
        Failure{"RejectedBlock",
                {"--family", "R7", "--reject-block", "1:100"},
                {"--yes"},
                "The uploading FAIL!!! Check Sum ErrorPlease retry to upload....",
                "",
                2},
        Failure{"SilentDevice",
                {"--family", "R7", "--silent-after", "0"},
                {"--yes", "--wait", "2"},
                "",
                "skymont-cli: the target did not answer within 2 s.",
                3},
        Failure{"SilentMidTransfer", {"--family", "R7", "--silent-after", "1"}, {"--yes"}, "Unknown Error!", "", 4},
        Failure{"LineDropped",
                {"--family", "R7", "--drop-after-blocks", "1"},
                {"--yes"},
                "Unknown Error!",
                "skymont-cli: COM5 is gone: the line was dropped during the upload.",
                5,
                false},
        // Without --yes every question is asked on the terminal; no answer (end of input) is Cancel.
        Failure{"UnansweredConfirmation",
                {"--family", "R7"},
                {},
                "",
                // The question as it stands, then what it sends where, then the choices.
                "This process will perform Uploading....\r\nAre you sure the program upgrading?\n"
                "File: ACU_BP_J4_MAIN_1.25.fw\nVersion: 1.25\nTarget: ACU on the PC Port\nCOM port: COM6\n"
                "OK/Cancel? ",
                6}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

} // namespace
