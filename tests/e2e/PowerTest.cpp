// The computer's power around an upload from the command line, against stand-ins for logind and
// UPower (python3-dbusmock's templates) on a system bus of the test's own: the sleep inhibitor is
// held while skymont-cli writes and gone however the run ends, and the battery decides whether a
// run starts, what its question warns of and what the history records.
#include <gtest/gtest.h>

#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Processes.h"
#include "base/Format.h"
#include "base/Power.h"
#include "../console/ConsoleRig.h"

namespace {

using namespace e2e;
using namespace std::chrono_literals;

const std::vector<std::string> kXNew = {"--family", "X", "--bootloader", "new"};
const std::string kSample = "XSERIES_MAIN_2.00.fwx";
const std::string kWritten = "The uploaded program is successfully written.";

// A client connection to the test's bus.
class Client {
public:
    explicit Client(const std::string& address)
    {
        if (sd_bus_new(&m_bus) < 0 || sd_bus_set_address(m_bus, address.c_str()) < 0 ||
            sd_bus_set_bus_client(m_bus, 1) < 0 || sd_bus_start(m_bus) < 0) {
            sd_bus_unref(m_bus);
            m_bus = nullptr;
        }
    }
    ~Client() { sd_bus_flush_close_unref(m_bus); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    sd_bus* Get() const { return m_bus; }

    bool HasOwner(const char* name) const
    {
        if (!m_bus)
            return false;
        sd_bus_message* reply = nullptr;
        int has = 0;
        const int r = sd_bus_call_method(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                         "NameHasOwner", nullptr, &reply, "s", name);
        if (r >= 0)
            sd_bus_message_read(reply, "b", &has);
        sd_bus_message_unref(reply);
        return r >= 0 && has != 0;
    }

private:
    sd_bus* m_bus = nullptr;
};

struct Inhibitor {
    std::string what, who, why, mode;
    bool operator==(const Inhibitor&) const = default;
};

// logind's inhibitors as ListInhibitors gives them; nullopt when the call failed.
std::optional<std::vector<Inhibitor>> ListInhibitors(const Client& client)
{
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(client.Get(), "org.freedesktop.login1", "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "ListInhibitors", nullptr, &reply, "");
    std::vector<Inhibitor> list;
    if (r >= 0)
        r = sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
    while (r > 0) {
        const char *what, *who, *why, *mode;
        uint32_t uid = 0, pid = 0;
        r = sd_bus_message_read(reply, "(ssssuu)", &what, &who, &why, &mode, &uid, &pid);
        if (r > 0)
            list.push_back({what, who, why, mode});
    }
    sd_bus_message_unref(reply);
    if (r < 0)
        return std::nullopt;
    return list;
}

// A system bus of the test's own (dbus-daemon with a configuration in the test's folder) with one
// python3-dbusmock template on it; both are ended with the object.
class MockSystemBus {
public:
    MockSystemBus(const std::string& templateName, const std::string& parameters, const char* serviceName)
    {
        const std::string socket = m_dir / "system_bus_socket";
        m_address = "unix:path=" + socket;
        WriteFile(m_dir / "bus.conf",
                  "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                  "<busconfig>\n"
                  "  <type>system</type>\n"
                  "  <listen>" + m_address + "</listen>\n"
                  "  <auth>EXTERNAL</auth>\n"
                  "  <policy context=\"default\">\n"
                  "    <allow user=\"*\"/>\n"
                  "    <allow own=\"*\"/>\n"
                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                  "    <allow eavesdrop=\"true\"/>\n"
                  "  </policy>\n"
                  "</busconfig>\n");
        m_daemon = Spawn({SKYMONT_DBUS_DAEMON, "--config-file=" + (m_dir / "bus.conf"), "--nofork", "--nopidfile"}, {},
                         m_dir / "daemon.log", m_dir / "daemon.log");
        if (!WaitForPath(m_daemon, socket))
            return;
        m_client = std::make_unique<Client>(m_address);
        m_ready = Add(templateName, parameters, serviceName);
    }
    ~MockSystemBus()
    {
        m_client.reset();
        for (const pid_t mock : m_mocks)
            Kill(mock);
        if (m_daemon > 0)
            Kill(m_daemon);
    }

    // Another template on the same bus; true once its service is there.
    bool Add(const std::string& templateName, const std::string& parameters, const char* serviceName)
    {
        std::vector<std::string> mock = {SKYMONT_SYSTEM_PYTHON, "-m", "dbusmock", "--system", "--template", templateName};
        if (!parameters.empty())
            mock.insert(mock.end(), {"--parameters", parameters});
        const std::string log = m_dir / (templateName + ".log");
        m_logs.push_back(log);
        const pid_t pid = Spawn(mock, {{"DBUS_SYSTEM_BUS_ADDRESS", m_address}}, log, log);
        if (pid <= 0)
            return false;
        m_mocks.push_back(pid);
        // Python's start on a busy machine takes its time.
        for (int i = 0; i < 300 && !m_client->HasOwner(serviceName); ++i) {
            int status = 0;
            if (WaitFor(pid, 0, status)) {
                m_mocks.pop_back();
                return false;
            }
            std::this_thread::sleep_for(50ms);
        }
        return m_client->HasOwner(serviceName);
    }

    bool Ready() const { return m_ready; }
    std::string Problems() const
    {
        std::string text = ReadFile(m_dir / "daemon.log");
        for (const std::string& log : m_logs)
            text += ReadFile(log);
        return text;
    }
    const std::string& Address() const { return m_address; }
    const Client& client() const { return *m_client; }

private:
    ScratchDir m_dir;
    std::string m_address;
    pid_t m_daemon = -1;
    std::vector<pid_t> m_mocks;
    std::vector<std::string> m_logs;
    std::unique_ptr<Client> m_client;
    bool m_ready = false;
};

// Every Skymont inhibitor seen while it polls logind, from its own thread.
class InhibitorWatch {
public:
    explicit InhibitorWatch(const std::string& address)
        : m_thread([this, address]() {
              Client client(address);
              while (!m_stop) {
                  if (const auto list = ListInhibitors(client)) {
                      std::lock_guard lock(m_mutex);
                      for (const Inhibitor& i : *list)
                          if (i.who == "Skymont") {
                              m_held = true;
                              if (std::find(m_seen.begin(), m_seen.end(), i) == m_seen.end())
                                  m_seen.push_back(i);
                          }
                  }
                  std::this_thread::sleep_for(20ms); // light on the mock: the upload runs beside it
              }
          })
    {
    }
    ~InhibitorWatch() { Stop(); }
    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool Held() const { return m_held; }
    std::vector<Inhibitor> Seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

private:
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_held{false};
    std::mutex m_mutex;
    std::vector<Inhibitor> m_seen;
    std::thread m_thread;
};

// True once logind lists no Skymont inhibitor (it learns that the descriptor closed a moment
// after); false when one is still listed after five seconds.
bool InhibitorGone(const Client& client)
{
    for (int i = 0; i < 250; ++i) {
        const auto list = ListInhibitors(client);
        if (list && std::none_of(list->begin(), list->end(), [](const Inhibitor& x) { return x.who == "Skymont"; }))
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

class PowerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manifest = MakeSamples(samples.Path());
        ASSERT_TRUE(manifest.count(kSample + " FWX")) << "skymont-mksamples wrote no " << kSample;
    }

    // skymont-cli upload on COM7 (leading to sim), on the test's system bus.
    std::vector<std::string> UploadCommand(const Sim& sim, const std::vector<std::string>& extra)
    {
        launch = CliFor({{7, sim.LinkPath()}});
        std::vector<std::string> argv = launch.argv;
        argv.insert(argv.end(), {"upload", samples / kSample, "--port", "COM7", "--yes"});
        argv.insert(argv.end(), extra.begin(), extra.end());
        launch.env["DBUS_SYSTEM_BUS_ADDRESS"] = busAddress;
        return argv;
    }

    // The image the simulator holds is the sample's.
    void ExpectImage(const ScratchDir& simDir)
    {
        const ManifestEntry image = manifest[kSample + " FWX"];
        const std::string got = ReadFile(simDir / "image");
        ASSERT_GE(got.size(), static_cast<size_t>(image.bytes));
        EXPECT_EQ(Sum16(got.substr(0, static_cast<size_t>(image.bytes))), image.sum);
    }

    ScratchDir samples;
    ScratchDir work;
    std::map<std::string, ManifestEntry> manifest;
    std::string busAddress;
    CliLaunch launch;
};

const Inhibitor kExpected = {"sleep:idle", "Skymont", "Writing firmware into the ACU on COM7", "block"};

// ---------------------------------------------------------------------------------------------
// The inhibitor: taken for the write, gone after it however it ended.

struct EndCase {
    const char* name;
    std::vector<std::string> simOptions; // besides the family
    int signal = 0;                      // sent to skymont-cli once the inhibitor is held; 0: none
    int status;                          // its exit status; -1: killed; -2: 1 or killed
};

TEST_F(PowerTest, InhibitorHeldDuringTheWriteAndGoneAfterEveryEnd)
{
    MockSystemBus bus("logind", "", "org.freedesktop.login1");
    ASSERT_TRUE(bus.Ready()) << bus.Problems();
    busAddress = bus.Address();
    const EndCase cases[] = {
        {"success", {}, 0, 0},
        {"a rejected block", {"--reject-block", "2:50"}, 0, 1},
        {"a pulled adapter", {"--drop-after-blocks", "3"}, 0, 1},
        {"Ctrl+C", {"--pace"}, SIGINT, -2},
        {"a crash", {"--pace"}, SIGKILL, -1},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir simDir;
        std::vector<std::string> options = kXNew;
        options.insert(options.end(), c.simOptions.begin(), c.simOptions.end());
        Sim sim(simDir, options);
        ASSERT_TRUE(sim.Started()) << sim.Errors();
        ASSERT_TRUE(InhibitorGone(bus.client())) << "an inhibitor before the upload";

        const std::vector<std::string> argv = UploadCommand(sim, {});
        std::map<std::string, std::string> env = launch.env;
        for (auto& [name, value] : OwnUserFolders(work.Path()))
            env.emplace(name, value);
        const pid_t cli = Spawn(argv, env, work / "run.out", work / "run.err");
        ASSERT_GT(cli, 0);
        InhibitorWatch watch(bus.Address());
        int status = 0;
        bool ended = false;
        if (c.signal != 0) {
            for (int i = 0; i < 3000 && !watch.Held() && !ended; ++i) {
                ended = WaitFor(cli, 0, status);
                std::this_thread::sleep_for(10ms);
            }
            ASSERT_FALSE(ended) << "ended before the inhibitor was seen\n" << ReadFile(work / "run.err");
            ::kill(cli, c.signal);
            if (c.signal == SIGINT) {
                // The first Ctrl+C ends a wait; one during a transfer that does not look for it
                // leaves the transfer to the second, as on a terminal.
                std::this_thread::sleep_for(200ms);
                ::kill(cli, SIGINT);
            }
        }
        ended = WaitFor(cli, 90'000, status);
        if (!ended)
            Kill(cli);
        watch.Stop();
        ASSERT_TRUE(ended) << ReadFile(work / "run.out") << ReadFile(work / "run.err");
        const std::string out = ReadFile(work / "run.out") + ReadFile(work / "run.err");
        if (c.status == -2) {
            // Ended by the first Ctrl+C in a wait (1), or by the second during the transfer.
            EXPECT_TRUE(status == 1 || status == -1) << status << "\n" << out;
        } else {
            EXPECT_EQ(status, c.status) << out;
        }

        // One inhibitor, exactly as asked for, and none left.
        EXPECT_EQ(watch.Seen(), std::vector<Inhibitor>{kExpected}) << out;
        EXPECT_TRUE(InhibitorGone(bus.client())) << out;
        EXPECT_EQ(out.find("cannot be kept awake"), std::string::npos) << out;
        if (c.status == 0) {
            sim.Stop();
            ExpectImage(simDir);
        }
    }
}

TEST_F(PowerTest, WithoutLogindOrABusTheUploadGoesOnAndSaysSoOnce)
{
    // A bus without logind, and no bus at all.
    MockSystemBus upowerOnly("upower", "", "org.freedesktop.UPower");
    ASSERT_TRUE(upowerOnly.Ready()) << upowerOnly.Problems();
    ScratchDir none;
    for (const std::string& address : {upowerOnly.Address(), "unix:path=" + (none / "no_bus_here")}) {
        SCOPED_TRACE(address);
        busAddress = address;
        ScratchDir simDir;
        Sim sim(simDir, kXNew);
        ASSERT_TRUE(sim.Started()) << sim.Errors();
        const Finished run = e2e::Run(UploadCommand(sim, {}), launch.env, work.Path(), 90);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const std::string said = "cannot be kept awake during this upload";
        const size_t first = run.err.find(said);
        EXPECT_NE(first, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(said, first + 1), std::string::npos) << run.err;
        sim.Stop();
        ExpectImage(simDir);
    }
}

// ---------------------------------------------------------------------------------------------
// The battery: what UPower says decides whether the run starts, what it warns of and what the
// history records.

struct BatteryCase {
    const char* name;
    bool onBattery;
    double percent;
    std::vector<std::string> options;
    int status;
    std::string said;     // on standard error; empty: nothing about the power
    std::string recorded; // the history line's "power"; empty: no line at all
};

TEST_F(PowerTest, TheBatteryDecidesTheRunWarnsAndIsRecorded)
{
    const BatteryCase cases[] = {
        {"10% refused", true, 10.4, {}, 1, "at 10%: an upload needs at least 25%", ""},
        {"10% anyway", true, 10.4, {"--ignore-power"}, 0, "going on, as --ignore-power asks", "battery 10%"},
        {"30% warned", true, 30, {}, 0, "On battery at 30%: plug the computer in", "battery 30%"},
        {"30% under a higher limit", true, 30, {"--min-battery", "40"}, 1, "at 30%: an upload needs at least 40%", ""},
        {"80%", true, 80, {}, 0, "", "battery 80%"},
        {"mains", false, 100, {}, 0, "", "mains"},
    };
    for (const BatteryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string parameters = std::string("{\"OnBattery\": ") + (c.onBattery ? "true" : "false") + "}";
        MockSystemBus bus("upower", parameters, "org.freedesktop.UPower");
        ASSERT_TRUE(bus.Ready()) << bus.Problems();
        ASSERT_TRUE(bus.Add("logind", "", "org.freedesktop.login1")) << bus.Problems();
        busAddress = bus.Address();
        // The display device: a battery, discharging (2) or fully charged (4), present.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        const int r = sd_bus_call_method(bus.client().Get(), "org.freedesktop.UPower", "/org/freedesktop/UPower",
                                         "org.freedesktop.DBus.Mock", "SetupDisplayDevice", &error, nullptr,
                                         "uuddddxxbsu", 2u, c.onBattery ? 2u : 4u, c.percent, 40.0, 50.0, 10.0,
                                         int64_t{3600}, int64_t{0}, 1, "battery", 1u);
        ASSERT_GE(r, 0) << (error.message ? error.message : "SetupDisplayDevice failed");
        sd_bus_error_free(&error);

        ScratchDir simDir;
        Sim sim(simDir, kXNew);
        ASSERT_TRUE(sim.Started()) << sim.Errors();
        ScratchDir runDir;
        InhibitorWatch watch(bus.Address());
        const Finished run = e2e::Run(UploadCommand(sim, c.options), launch.env, runDir.Path(), 90);
        watch.Stop();
        // Kept awake only when it wrote.
        EXPECT_EQ(watch.Held(), !c.recorded.empty());
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.said.empty()) {
            EXPECT_EQ(run.err.find("%"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        }

        const std::string history = ReadFile(HistoryPathFor(runDir.Path()));
        const std::map<std::string, std::string> received = sim.Stop();
        if (c.recorded.empty()) {
            // Refused before a byte: the simulator saw no upload, and nothing was recorded.
            EXPECT_NE(run.err.find("--ignore-power"), std::string::npos) << run.err;
            EXPECT_EQ(run.out.find(kWritten), std::string::npos) << run.out;
            for (const char* field : {"handshakes", "identifications", "probes", "blocks"})
                EXPECT_EQ(received.count(field) ? received.at(field) : "", "0") << field << " " << sim.Errors();
            EXPECT_EQ(history, "");
        } else {
            EXPECT_NE(run.out.find(kWritten), std::string::npos) << run.out << run.err;
            ExpectImage(simDir);
            EXPECT_NE(history.find("\"power\":\"" + c.recorded + "\""), std::string::npos) << history;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The window's road: one console that lives on after its uploads, so the inhibitor must end with
// the upload's last outcome, not with the program.

// DBUS_SYSTEM_BUS_ADDRESS set for a while, then put back as it was.
class SystemBusVariable {
public:
    explicit SystemBusVariable(const std::string& address)
    {
        if (const char* before = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
            m_before = before;
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    }
    ~SystemBusVariable()
    {
        if (m_before)
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", m_before->c_str(), 1);
        else
            ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }

private:
    std::optional<std::string> m_before;
};

PowerState g_power; // what the consoles below read as the computer's power

bool SkymontListed(const Client& client)
{
    const auto list = ListInhibitors(client);
    return list && std::count(list->begin(), list->end(), kExpected) == 1;
}

// The ACU's main processor chosen and its target answering on COM7: UPLOAD is enabled.
void ReadyToUpload(ConsoleRig& rig, PowerPolicy& policy, UploadHistory& history)
{
    rig.env.power = &policy;
    rig.env.history = &history;
    rig.console = std::make_unique<CSkymontDlg>(rig.view, rig.env, rig.device);
    rig.console->OnInitDialog();
    rig.view.comPort = 6;
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.ClickConnect();
    rig.C().OnTimer(kProbeTimer);
    ASSERT_TRUE(rig.view.uploadEnabled);
}

bool IsBlock(const std::vector<uint8_t>& w) { return w.size() == 260 && !(w[3] == 0xFF && w[4] == 0xFF); }

TEST(WindowPower, InhibitorFromTheFirstBlockToTheOutcomeOfEveryEnd)
{
    MockSystemBus bus("logind", "", "org.freedesktop.login1");
    ASSERT_TRUE(bus.Ready()) << bus.Problems();
    SystemBusVariable variable(bus.Address());
    g_power = PowerState{true, false, -1, ""};
    enum class End { Written, Rejected, Pulled };
    for (const End end : {End::Written, End::Rejected, End::Pulled}) {
        SCOPED_TRACE(static_cast<int>(end));
        ConsoleRig rig;
        PowerPolicy policy;
        policy.read = []() { return g_power; };
        RecordingHistory history;
        ReadyToUpload(rig, policy, history);
        ASSERT_FALSE(SkymontListed(bus.client()));
        int blocks = 0;
        int heldAtBlocks = 0;
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (IsBlock(w)) {
                ++blocks;
                heldAtBlocks += SkymontListed(bus.client()) ? 1 : 0;
                if (end == End::Rejected && blocks >= 2) {
                    d.Reply(0xE1);
                    return;
                }
                if (end == End::Pulled && blocks == 2) {
                    d.lineGone = true;
                    return;
                }
            }
            rig.acu.Handle(d, w);
        });
        rig.C().OnUpload();
        EXPECT_EQ(rig.view.resultLamp, end == End::Written ? Lamp::Cyan : Lamp::Red);
        EXPECT_GE(blocks, 2);
        EXPECT_EQ(heldAtBlocks, blocks); // every block went out under the inhibitor
        EXPECT_TRUE(InhibitorGone(bus.client()));
        for (const auto& shown : rig.prompt.shown)
            EXPECT_EQ(shown.text.find("kept awake"), std::string::npos) << shown.text;
        ASSERT_EQ(history.records.size(), 1u);
        EXPECT_EQ(history.records[0].power, "mains");
    }
}

TEST(WindowPower, ALowBatteryIsUploadedOnlyWhenTheEngineerSaysSo)
{
    MockSystemBus bus("logind", "", "org.freedesktop.login1");
    ASSERT_TRUE(bus.Ready()) << bus.Problems();
    SystemBusVariable variable(bus.Address());
    struct Case {
        int percent;
        std::vector<PromptAnswer> answers; // to the low-battery box (when asked), then the upload question
        bool asked;                        // the low-battery box was shown
        bool uploaded;
        std::string warning; // in the upload question's detail
    };
    const Case cases[] = {
        {10, {PromptAnswer::No}, true, false, ""},
        {10, {PromptAnswer::Yes, PromptAnswer::Ok}, true, true, "On battery at 10%, below the 25%"},
        {24, {PromptAnswer::Yes, PromptAnswer::Cancel}, true, false, "On battery at 24%, below the 25%"},
        {30, {PromptAnswer::Ok}, false, true, "On battery at 30%: plug the computer in"},
        {80, {PromptAnswer::Ok}, false, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        g_power = PowerState{true, true, c.percent, ""};
        ConsoleRig rig;
        PowerPolicy policy;
        policy.read = []() { return g_power; };
        RecordingHistory history;
        ReadyToUpload(rig, policy, history);
        const size_t before = rig.prompt.shown.size();
        rig.prompt.answers.assign(c.answers.begin(), c.answers.end());
        rig.C().OnUpload();

        ASSERT_GT(rig.prompt.shown.size(), before);
        const auto& first = rig.prompt.shown[before];
        EXPECT_EQ(first.text.find(Format("at %d%%: an upload needs at least 25%%", c.percent)) != std::string::npos,
                  c.asked)
            << first.text;
        if (c.asked) {
            EXPECT_EQ(first.buttons, PromptButtons::YesNo);
        }
        EXPECT_EQ(rig.acu.blocks.empty(), !c.uploaded);
        EXPECT_EQ(history.records.size(), c.uploaded ? 1u : 0u);
        if (c.uploaded) {
            EXPECT_EQ(history.records[0].power, Format("battery %d%%", c.percent));
        }
        if (c.answers.size() > (c.asked ? 1u : 0u)) {
            // The upload question came, with the battery's warning under it.
            const auto& question = rig.prompt.shown[before + (c.asked ? 1 : 0)];
            if (c.warning.empty()) {
                EXPECT_EQ(question.detail.find("battery"), std::string::npos) << question.detail;
            } else {
                EXPECT_NE(question.detail.find(c.warning), std::string::npos) << question.detail;
            }
        }
        EXPECT_TRUE(InhibitorGone(bus.client()));
    }
}

} // namespace
