// What skymont-cli writes beside an upload (the history line, the trace, a report, an export) never
// goes into something that is no regular file, nor into a file the run reads.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Processes.h"
#include "support/Pty.h"

namespace {

using namespace e2e;
namespace fs = std::filesystem;

constexpr char kWritten[] = "The uploaded program is successfully written.";

class OutputDoor : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeSamples(dir / "samples");
        fs::create_directories(fs::path(History()).parent_path());
    }
    std::string Sample(const std::string& name) const { return dir.Path() + "/samples/" + name; }
    std::string History() const { return dir.Path() + "/state/skymont/history.jsonl"; }
    Finished Cli(std::vector<std::string> args, std::map<std::string, std::string> env = {})
    {
        args.insert(args.begin(), BinDir() + "/skymont-cli");
        return e2e::Run(args, env, dir.Path(), 60);
    }

    ScratchDir dir;
};

// A named pipe, or a link to a serial device, where the history should be: the upload is written
// and ends as at any other time, the history's refusal is said once with its path and why, and no
// byte of the line reaches the device.
TEST_F(OutputDoor, AHistoryThatIsNoFileNeitherHoldsTheUploadNorReachesADevice)
{
    Pty device;
    ASSERT_FALSE(device.path.empty());
    const std::string fifo = dir / "history.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string target;
        std::string why;
    } cases[] = {
        {fifo, "it is a named pipe, not a file"},
        {device.path, "it is a device, not a file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        fs::remove(History());
        fs::create_symlink(c.target, History());
        Sim sim(dir, {"--family", "L4"});
        ASSERT_TRUE(sim.Started());
        const Finished run = Cli({"upload", Sample("CTR_L4_PCU_2.10.fw"), "--port", "COM7", "--yes"},
                                 {{"SKYMONT_PORTS", "COM7=" + sim.LinkPath()}});
        sim.Stop();
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find(kWritten), std::string::npos) << run.out;
        const std::string said = "The upload history cannot be written (" + History() + "): " + c.why + ".";
        EXPECT_NE((run.out + run.err).find(said), std::string::npos) << run.out << run.err;
    }
    EXPECT_TRUE(device.Receive(200).empty()) << "the history line reached the device";
}

// A report, an export or a trace named as the history or as the file being uploaded is refused
// with its path and why; the history and the firmware stay byte for byte what they were, and a
// refused trace stops the upload before the port is touched.
TEST_F(OutputDoor, NoOutputGoesOverTheHistoryOrTheUploadedFile)
{
    const std::string line =
        "{\"time\":\"2025-03-01T10:00:00Z\",\"tool\":\"6.80t17\",\"host\":\"pc\",\"file\":\"/x/CTR_L4_PCU_2.10.fw\","
        "\"family\":\"L4\",\"targetPort\":\"PC Port\",\"target\":\"Antenna PCU\",\"imageKind\":\"FW/A\","
        "\"imageLength\":100,\"checksum\":\"1234\",\"comPort\":\"COM7\",\"result\":\"E0\",\"outcome\":\"ok\","
        "\"success\":true,\"durationMs\":1000,\"blocksSent\":2,\"retries\":0}\n";
    WriteFile(History(), line);
    const std::string firmware = Sample("CTR_L4_PCU_2.10.fw");
    const std::string fwBytes = ReadFile(firmware);
    const std::string linkToHistory = dir / "visit.html";
    fs::create_symlink(History(), linkToHistory);
    const std::string historyWhy = "it is the upload history (" + History() + ")";

    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string said;
    } history[] = {
        {"report", {"history", "--report", History()}, "the report " + History() + " cannot be written: " + historyWhy},
        {"export", {"history", "--csv", History()}, "the export " + History() + " cannot be written: " + historyWhy},
        {"report by another name",
         {"history", "--report", linkToHistory},
         "the report " + linkToHistory + " cannot be written: " + historyWhy},
    };
    for (const auto& c : history) {
        SCOPED_TRACE(c.name);
        const Finished run = Cli(c.args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("skymont-cli: " + c.said + "."), std::string::npos) << run.err;
        EXPECT_EQ(ReadFile(History()), line);
    }

    const struct {
        const char* name;
        std::string trace;
        std::string why;
    } traces[] = {
        {"the uploaded file", firmware, "it is the file being uploaded (" + firmware + ")"},
        {"the history", History(), historyWhy},
    };
    for (const auto& c : traces) {
        SCOPED_TRACE(c.name);
        Sim sim(dir, {"--family", "L4"});
        ASSERT_TRUE(sim.Started());
        const Finished run = Cli({"upload", firmware, "--port", "COM7", "--yes", "--trace", c.trace},
                                 {{"SKYMONT_PORTS", "COM7=" + sim.LinkPath()}});
        const auto received = sim.Stop();
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_NE(run.err.find("skymont-cli: the wire trace " + c.trace + " cannot be written: " + c.why),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(received.at("handshakes"), "0");
        EXPECT_EQ(ReadFile(firmware), fwBytes);
        EXPECT_EQ(ReadFile(History()), line);
    }
}

} // namespace
