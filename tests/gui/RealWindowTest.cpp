// The console window as an engineer meets it: the real program on a (virtual) X display, driven
// from outside with the mouse and keyboard (xdotool), talking to skymont-sim on a pseudo-terminal.
// Run under xvfb-run. The window reports what it shows through its hidden --state-file option;
// everything else (the file dialog, the questions, the port check, the close box) goes through X.
//
// With SKYMONT_SHOTS=<folder> it also saves pictures of the placement question, the port check,
// the upload window while it sends, the console after a failed upload, the upload history and
// the file dialog (the README's pictures).
//
// Under Wine (scripts/wine-tests.sh sets SKYMONT_WIN_APP to the skymont.exe that the setup program
// installed, as a path into the Wine prefix, beside SKYMONT_WINE and WINEPREFIX) the same tests drive
// the Windows window instead, with COM1 of the prefix mapped to the simulator's terminal, Windows'
// own file dialogs, and ANT_TYPE read back from the prefix's registry.

#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CloseBox.h"
#include "gui/Artwork.h"
#include "Processes.h"
#include "history/HistoryFile.h"
#include "support/FwFileBuilder.h"
#include "support/ScratchFolder.h"
#include "support/TraceReader.h"

namespace {

using namespace e2e;
using Clock = std::chrono::steady_clock;

// Every wait is generous: on a busy two-core machine the window, the simulator and the X server
// share the processors with other builds.
constexpr int kWaitSeconds = 90;

std::string Xdotool() { return SKYMONT_XDOTOOL; }

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}
// The Windows window under Wine, or empty for this build's window.
std::string WindowsApp() { return UnderWine() ? Variable("SKYMONT_WIN_APP") : ""; }
bool OnWine() { return !WindowsApp().empty(); }
// A path as the window sees it: under Wine the Windows way, the root folder as drive Z: and
// backslashes (Windows' own file dialog refuses a forward slash as an invalid character).
std::string WindowPath(std::string path)
{
    if (!OnWine())
        return path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// Polls `done` every 50 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int seconds = kWaitSeconds)
{
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The program under test, started in the background.
class Program {
public:
    Program(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const std::string& log)
        : m_pid(Spawn(argv, env, log, log))
    {
    }
    ~Program()
    {
        if (m_pid > 0)
            Kill(m_pid);
    }
    // Stops (SIGSTOP) or continues (SIGCONT) the program: what it has drawn stays on the display.
    void Signal(int signal)
    {
        if (m_pid > 0)
            ::kill(m_pid, signal);
    }
    // The exit status once the program has ended by itself, else nothing.
    std::optional<int> Ended()
    {
        if (m_pid <= 0)
            return m_status;
        int status = -1;
        if (!WaitFor(m_pid, 0, status))
            return std::nullopt;
        m_pid = -1;
        m_status = status;
        return m_status;
    }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// The real console window and what it shows, with the simulated ACU behind COM1.
class RealWindow : public ::testing::Test {
protected:
    void Start(const std::vector<std::string>& simOptions)
    {
        MakeSamples(dir / "samples");
        sim = std::make_unique<Sim>(dir, simOptions);
        ASSERT_TRUE(sim->Started()) << sim->Errors();
        // The window's settings, upload history, caches and runtime files stay in the test's folder.
        std::map<std::string, std::string> env = OwnUserFolders(dir / "user");
        config = env.at("XDG_CONFIG_HOME");
        history = env.at("XDG_STATE_HOME") + "/skymont/history.jsonl";
        env["SKYMONT_PORTS"] = PinPort(1, sim->LinkPath());
        env["QT_QPA_PLATFORM"] = "xcb";
        env["SKYMONT_TRACE"] = WindowPath(dir / "wire.txt");
        std::vector<std::string> argv = {BinDir() + "/skymont"};
        if (OnWine()) {
            // The Windows window keeps its history in the prefix's %LOCALAPPDATA%, which the other
            // Wine tests share: each test starts it afresh.
            history = HistoryPathFor(dir.Path());
            ClearHistory(dir.Path());
            argv = {Variable("SKYMONT_WINE"), WindowsApp()};
            env["WINEDEBUG"] = "-all";
        }
        argv.insert(argv.end(), {"--state-file", WindowPath(dir / "state")});
        program = std::make_unique<Program>(argv, env, dir / "skymont.log");
        ASSERT_TRUE(WaitUntil([&] { return !Windows("^Skymont 6\\.80R\\[FILE\\]$").empty(); })) << Log();
        ASSERT_TRUE(WaitUntil([&] { return State()["targetFileAt"] != ""; })) << Log();
    }

    // The window's latest report: "key=value" fields; "<button>At=x,y" says where a button is.
    std::map<std::string, std::string> State() const
    {
        std::istringstream lines(ReadFile(dir / "state"));
        std::string line, last;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') // the Windows window writes its lines as text
                line.pop_back();
            last = line;
        }
        std::map<std::string, std::string> fields;
        std::istringstream parts(last);
        std::string field;
        while (std::getline(parts, field, '\t')) {
            const size_t at = field.find('=');
            if (at != std::string::npos)
                fields[field.substr(0, at)] = field.substr(at + 1);
        }
        return fields;
    }
    std::string Log() const { return "state:\n" + ReadFile(dir / "state") + "log:\n" + ReadFile(dir / "skymont.log"); }

    std::string X(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {Xdotool()};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::Run(argv, {}, dir.Path(), 30).out;
    }
    // Visible windows whose title matches the pattern.
    std::vector<std::string> Windows(const std::string& pattern)
    {
        std::istringstream ids(X({"search", "--onlyvisible", "--name", pattern}));
        std::vector<std::string> found;
        std::string id;
        while (ids >> id)
            found.push_back(id);
        return found;
    }
    std::string WaitForWindow(const std::string& pattern)
    {
        std::string id;
        WaitUntil([&] {
            const auto found = Windows(pattern);
            id = found.empty() ? "" : found.front();
            return !id.empty();
        });
        return id;
    }
    // The file dialog; should two windows of its name stand (a system dialog may come with an empty
    // stand-in made just before it), the newest of them (the highest id) is the one to type into.
    std::string WaitForFileDialog()
    {
        const std::string pattern = "^(Open|Find).*";
        if (WaitForWindow(pattern).empty())
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string newest;
        for (const std::string& id : Windows(pattern))
            if (newest.empty() || std::stoul(id) > std::stoul(newest))
                newest = id;
        return newest;
    }
    // Where a window stands on the screen, as the X server has it.
    QRect Geometry(const std::string& window)
    {
        std::istringstream lines(X({"getwindowgeometry", "--shell", window}));
        std::map<std::string, int> value;
        for (std::string line; std::getline(lines, line);)
            if (const size_t at = line.find('='); at != std::string::npos)
                value[line.substr(0, at)] = std::atoi(line.c_str() + at + 1);
        return QRect(value["X"], value["Y"], value["WIDTH"], value["HEIGHT"]);
    }
    // A window of the console's opens inside the screen and beside the console, not over it (the
    // test's screen has room for both).
    void ExpectBesideTheConsole(const std::string& window, const std::string& what)
    {
        const QRect console = Geometry(WaitForWindow("^Skymont 6\\.80R\\["));
        const QRect placed = Geometry(window);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        auto text = [](const QRect& r) {
            return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
                   std::to_string(r.y());
        };
        EXPECT_FALSE(placed.intersects(console)) << what << " at " << text(placed) << " over the console at " << text(console);
        EXPECT_TRUE(screen.contains(placed)) << what << " at " << text(placed) << " not inside the screen " << text(screen);
    }
    // Clicks a button of the console where it stands once the window has settled: a window that
    // has just been shown may still be moved into its place (under Wine more than once), and a
    // click at its first place would miss. The button must stay put for half a second.
    void Click(const std::string& button)
    {
        using Clock = std::chrono::steady_clock;
        std::string at = State()[button + "At"];
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        for (auto since = Clock::now(); Clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const std::string now = State()[button + "At"];
            if (now != at) {
                at = now;
                since = Clock::now();
            } else if (Clock::now() - since >= std::chrono::milliseconds(500)) {
                break;
            }
        }
        std::replace(at.begin(), at.end(), ',', ' ');
        std::istringstream xy(at);
        std::string x, y;
        xy >> x >> y;
        X({"mousemove", "--sync", x, y, "click", "1"});
    }
    void Keys(const std::string& window, const std::vector<std::string>& keys)
    {
        X({"windowfocus", "--sync", window});
        std::vector<std::string> args = {"key", "--clearmodifiers"};
        args.insert(args.end(), keys.begin(), keys.end());
        X(args);
    }
    void Type(const std::string& window, const std::string& text)
    {
        X({"windowfocus", "--sync", window});
        X({"type", "--delay", "15", text});
    }

    // The ANT_TYPE the window stored: the line of its settings file, or under Wine what the
    // registry tool says of the value ("ANT_TYPE    REG_DWORD    0x3").
    std::string StoredAntType()
    {
        if (!OnWine())
            return ReadFile(config + "/Uvqwkhdvt Enytarudvspp/Skymont.conf");
        return e2e::Run({Variable("SKYMONT_WINE"), "reg", "query", "HKCU\\Software\\Uvqwkhdvt Enytarudvspp\\Skymont",
                         "/v", "ANT_TYPE"},
                        {{"WINEDEBUG", "-all"}}, dir.Path(), 60)
            .out;
    }

    // After the window has ended by itself: it said so, it stored the L4's ANT_TYPE (3) as it
    // closed, and the simulated ACU received blocks.
    void ExpectClosedWithTheL4StoredAndBlocksSent()
    {
        EXPECT_EQ(State()["finished"], "1");
        const std::string settings = StoredAntType();
        if (OnWine())
            EXPECT_TRUE(std::regex_search(settings, std::regex("ANT_TYPE\\s+REG_DWORD\\s+0x3\\b"))) << settings;
        else
            EXPECT_NE(settings.find("ANT_TYPE=3"), std::string::npos) << settings;
        const auto received = sim->Stop();
        ASSERT_TRUE(received.count("blocks")) << sim->Errors();
        EXPECT_GT(std::stoi(received.at("blocks")), 0);
    }

    // Saves a picture of a window, under a caption bar with its title as a desktop would draw it
    // (a bare X server draws no frames), when SKYMONT_SHOTS names a folder. Under Wine the
    // pictures' names begin with "windows-".
    static void Picture(const std::string& window, const std::string& title, std::string file)
    {
        const QByteArray folder = qgetenv("SKYMONT_SHOTS");
        if (folder.isEmpty())
            return;
        if (OnWine())
            file = "windows-" + file;
        const QImage image = artwork::WithCaption(QGuiApplication::primaryScreen()->grabWindow(std::stoul(window)),
                                                  QString::fromStdString(title), QIcon(), QFont());
        image.save(QString::fromLocal8Bit(folder) + QLatin1Char('/') + QString::fromStdString(file), "PNG");
    }

    // TARGET FILE with the sample typed into the file dialog, OK on the placement question, then
    // the port check until the simulated target answers and the probe enables UPLOAD.
    void ChooseSampleAndConnect(const std::string& file = "samples/CTR_L4_PCU_2.10.fw")
    {
        Click("targetFile");
        const std::string fileDialog = WaitForFileDialog();
        ASSERT_FALSE(fileDialog.empty()) << "no file dialog\n" << Log();
        Picture(fileDialog, "Open", "file-dialog.png");
        Type(fileDialog, WindowPath(dir / file));
        Keys(fileDialog, {"Return"});

        const std::string place = WaitForWindow("^skymont-Confirm$");
        ASSERT_FALSE(place.empty()) << "no placement question\n" << Log();
        Picture(place, "skymont-Confirm", "placement.png");
        Keys(place, {"Return"}); // OK is the default button

        const std::string check = WaitForWindow("^skymont-Waiting,PC Port\\.$");
        if (!check.empty()) // it may already have found the target
            Picture(check, "skymont-Waiting,PC Port.", "port-check.png");
        ASSERT_TRUE(WaitUntil([&] {
            auto s = State();
            return s["upload"] == "1" && s["device"] == "cyan";
        })) << Log();
        auto s = State();
        EXPECT_EQ(s["title"], "Skymont 6.80R[l]");
        EXPECT_EQ(s["connect"], "1");
        EXPECT_TRUE(Windows("^skymont-Waiting").empty());
    }

    // UPLOAD, OK on the confirmation, and the whole upload until its window has gone. `during`
    // runs while the blocks go out.
    void Upload(const std::function<void()>& during = {})
    {
        Click("upload");
        const std::string caution = WaitForWindow("^Caution$");
        ASSERT_FALSE(caution.empty()) << "no confirmation\n" << Log();
        Keys(caution, {"Return"});
        // The upload window stays at least the second its outcome is shown.
        const std::string uploading = WaitForWindow("^Uploading\\.\\.\\.\\.$");
        ASSERT_FALSE(uploading.empty()) << "no upload window\n" << Log();
        ExpectBesideTheConsole(uploading, "the upload window");
        if (during)
            during();
        // The outcome in the upload window, for a picture (it shows for a second).
        WaitUntil([&] {
            auto s = State();
            return s["uploadWindow"] == "0" || s["status"].find("uploading.....") == std::string::npos;
        });
        if (State()["uploadWindow"] == "1") {
            const auto found = Windows("^Uploading\\.\\.\\.\\.$");
            if (!found.empty())
                Picture(found.front(), "Uploading....", "upload-outcome.png");
        }
        ASSERT_TRUE(WaitUntil([&] {
            auto s = State();
            return s["uploadWindow"] == "0" && s["result"] != "grey";
        })) << Log();
    }

    // The upload window's bar as the display shows it: the mean colour of its middle rows near its
    // start (inside a bar a fifth full) and near its right end. Empty when the window reports no bar.
    struct BarPixels {
        QColor middle;
        QColor end;
    };
    std::optional<BarPixels> BarOnScreen()
    {
        int x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(State()["uploadBar"].c_str(), "%d,%d,%d,%d", &x, &y, &w, &h) != 4 || w < 20 || h < 6)
            return std::nullopt;
        const QImage image = QGuiApplication::primaryScreen()->grabWindow(0, x, y, w, h).toImage();
        if (image.width() < w || image.height() < h)
            return std::nullopt;
        auto mean = [&](double from, double to) {
            long r = 0, g = 0, b = 0, n = 0;
            for (int row = h / 3; row < h - h / 3; ++row)
                for (int column = static_cast<int>(from * w); column < static_cast<int>(to * w); ++column, ++n) {
                    const QColor c = image.pixelColor(column, row);
                    r += c.red(), g += c.green(), b += c.blue();
                }
            return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
        };
        return BarPixels{mean(0.10, 0.18), mean(0.92, 0.96)};
    }
    static bool Alike(const QColor& a, const QColor& b)
    {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 60;
    }
    static std::string Named(const QColor& c) { return c.name().toStdString(); }

    ScratchDir dir;
    std::string config;
    std::string history; // where the window records its uploads
    std::unique_ptr<Sim> sim;
    std::unique_ptr<Program> program;
};

TEST_F(RealWindow, FileDialogPlacementPortCheckUploadAndCloseBoxStoreTheAntennaType)
{
    Start({"--family", "L4"});
    ChooseSampleAndConnect();
    Upload();

    auto s = State();
    EXPECT_EQ(s["result"], "cyan");
    EXPECT_EQ(s["status"], "The uploaded program is successfully written.");
    // The outcome stays on the console after its window has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(State()["status"], "The uploaded program is successfully written.");
    // The upload went into the test's own history, not the user's.
    const std::string recorded = ReadFile(history);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\n'), 1) << history;
    EXPECT_NE(recorded.find("\"result\""), std::string::npos) << recorded;
    // The file chosen in the dialog is recorded with the system's separators (JSON doubles "\").
    const std::string chosen = OnWine() ? "\"file\":\"Z:\\\\" : "\"file\":\"/";
    EXPECT_NE(recorded.find(chosen), std::string::npos) << recorded;

    const std::string console = WaitForWindow("^Skymont 6\\.80R\\[l\\]$");
    ASSERT_FALSE(console.empty());
    if (OnWine())
        Picture(console, "Skymont 6.80R[l]", "uploaded.png"); // the README's Windows picture
    ASSERT_TRUE(PressCloseBox(std::stoul(console)));
    ASSERT_TRUE(WaitUntil([&] { return program->Ended().has_value(); })) << Log();
    EXPECT_EQ(program->Ended(), 0);
    ExpectClosedWithTheL4StoredAndBlocksSent();
}

// The same job without the mouse: Alt+T, the path typed into the file dialog, Alt+O on the
// placement question, Alt+U, Alt+O on the confirmation, Alt+E, Enter on the power-cycle message,
// Escape.
TEST_F(RealWindow, TheWholeJobByKeysAlone)
{
    Start({"--family", "L4"});
    Keys(WaitForWindow("^Skymont 6\\.80R\\[FILE\\]$"), {"alt+t"});
    const std::string fileDialog = WaitForFileDialog();
    ASSERT_FALSE(fileDialog.empty()) << "no file dialog\n" << Log();
    Type(fileDialog, WindowPath(dir / "samples/CTR_L4_PCU_2.10.fw"));
    Keys(fileDialog, {"Return"});
    const std::string place = WaitForWindow("^skymont-Confirm$");
    ASSERT_FALSE(place.empty()) << "no placement question\n" << Log();
    Keys(place, {"alt+o"});
    ASSERT_TRUE(WaitUntil([&] {
        auto s = State();
        return s["upload"] == "1" && s["device"] == "cyan";
    })) << Log();

    const std::string console = WaitForWindow("^Skymont 6\\.80R\\[l\\]$");
    ASSERT_FALSE(console.empty()) << Log();
    Keys(console, {"alt+u"});
    const std::string caution = WaitForWindow("^Caution$");
    ASSERT_FALSE(caution.empty()) << "no confirmation\n" << Log();
    Keys(caution, {"alt+o"});
    ASSERT_TRUE(WaitUntil([&] {
        auto s = State();
        return s["uploadWindow"] == "0" && s["result"] == "cyan";
    })) << Log();

    Keys(console, {"alt+e"});
    const std::string powerCycle = WaitForWindow("^Skymont 6\\.80t17$");
    ASSERT_FALSE(powerCycle.empty()) << "no power-cycle message\n" << Log();
    Keys(powerCycle, {"Return"});
    ASSERT_TRUE(WaitUntil([&] { return Windows("^Skymont 6\\.80t17$").empty(); })) << Log();
    Keys(console, {"Escape"});
    ASSERT_TRUE(WaitUntil([&] { return program->Ended().has_value(); })) << Log();
    ExpectClosedWithTheL4StoredAndBlocksSent();
}

TEST_F(RealWindow, AFailedUploadLeavesItsWholeOutcomeTextOnTheConsole)
{
    Start({"--family", "L4", "--reject-block", "1:100:E2"});
    ChooseSampleAndConnect();
    Upload();

    auto s = State();
    EXPECT_EQ(s["result"], "red");
    // Both lines of the text, not only the lamp.
    EXPECT_EQ(s["status"], "The uploading FAIL!!! Writing Error Please retry to upload....");
    // SKYMONT_TRACE: the window's wire trace shows block 1 going out and the ACU's E2 to it. The
    // probe timer keeps writing to the trace, so what was buffered reaches the file soon.
    auto rejectedBlock1 = [&] {
        const std::vector<tracefile::Event> events = tracefile::Read(ReadFile(dir / "wire.txt"));
        for (size_t i = 0; i + 1 < events.size(); ++i)
            if (events[i].what == ">" && events[i].request.rfind("block 1", 0) == 0 && events[i].bytes.size() == 260 &&
                events[i + 1].what == "<" && events[i + 1].bytes == std::vector<uint8_t>{0xE2})
                return true;
        return false;
    };
    EXPECT_TRUE(WaitUntil(rejectedBlock1)) << ReadFile(dir / "wire.txt").substr(0, 2000);
    const std::string console = WaitForWindow("^Skymont 6\\.80R\\[l\\]$");
    Picture(console, "Skymont 6.80R[l]", "failed-upload.png");
}

TEST_F(RealWindow, UploadWindowSaysHowLongAndTheHistoryKeepsTheOutcome)
{
    // A file of 120 blocks on a line paced like a real one: long enough to watch.
    std::string image(30'000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + 3);
    WriteFile(dir / "CTR_L4_PCU_2.20.fw", fixture::FwFile("CTR", '0', image));
    // Two uploads of an earlier day in the history, a failed one last.
    UploadRecord before;
    before.timeUtc = "2025-03-01T09:12:40Z";
    before.file = dir / "CTR_L4_PCU_2.10.fw";
    before.target = "Antenna PCU";
    before.targetPort = "PC";
    before.imageKind = "FW/A";
    before.comPort = 1;
    before.outcome = "The uploaded program is successfully written.";
    before.success = true;
    before.durationMs = 2'400;
    UploadRecord failed = before;
    failed.timeUtc = "2025-03-01T09:20:05Z";
    failed.outcome = "The uploading FAIL!!! Writing Error\r\nPlease retry to upload....";
    failed.success = false;
    failed.durationMs = 11'700;
    std::filesystem::create_directories(dir / "user/state/skymont");
    WriteFile(dir / "user/state/skymont/history.jsonl", HistoryLine(before) + HistoryLine(failed));
    Start({"--family", "L4", "--pace"});
    ChooseSampleAndConnect("CTR_L4_PCU_2.20.fw");
    std::string noteDuring;
    Upload([&] {
        // Percent, elapsed time and the estimate under the bar while the blocks go out (a third
        // of the way, for the picture).
        WaitUntil([&] {
            auto s = State();
            const std::string note = s["uploadNote"];
            const bool third = note.find(" left") != std::string::npos && std::atoi(note.c_str()) >= 33;
            return third || s["uploadWindow"] == "0";
        });
        noteDuring = State()["uploadNote"];
        const auto found = Windows("^Uploading\\.\\.\\.\\.$");
        if (!found.empty() && State()["uploadWindow"] == "1")
            Picture(found.front(), "Uploading....", "upload-progress.png");
    });
    EXPECT_NE(noteDuring.find(" %, "), std::string::npos) << noteDuring;
    EXPECT_NE(noteDuring.find(" elapsed, about "), std::string::npos) << noteDuring;
    auto s = State();
    EXPECT_EQ(s["result"], "cyan") << Log();

    // The history lists it, from the history file of this run's own state folder.
    Click("history");
    ASSERT_TRUE(WaitUntil([&] { return State()["historyWindow"] == "1"; })) << Log();
    const std::string historyWindow = WaitForWindow("^Upload history$");
    ASSERT_FALSE(historyWindow.empty()) << Log();
    Picture(historyWindow, "Upload history", "history.png");
    const std::string kept = ReadFile(history);
    EXPECT_NE(kept.find("\"file\":\"" + (dir / "CTR_L4_PCU_2.20.fw") + "\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("\"success\":true"), std::string::npos) << kept;
}

// After a success the upload window's last picture is on the display while it stands: the bar
// full, as a capture of the screen shows it (the bar half-way looks different by the same measure).
TEST_F(RealWindow, TheUploadWindowShowsItsFullBarAfterASuccess)
{
    std::string image(30'000, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 5 + 1);
    WriteFile(dir / "CTR_L4_PCU_2.20.fw", fixture::FwFile("CTR", '0', image));
    Start({"--family", "L4", "--pace"});
    ChooseSampleAndConnect("CTR_L4_PCU_2.20.fw");
    Click("upload");
    const std::string caution = WaitForWindow("^Caution$");
    ASSERT_FALSE(caution.empty()) << Log();
    Keys(caution, {"Return"});
    ASSERT_FALSE(WaitForWindow("^Uploading\\.\\.\\.\\.$").empty()) << Log();

    // Part of the way, held still for the capture: the bar's end is not the colour of its start.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string note = State()["uploadNote"];
        return note.find(" left") != std::string::npos && std::atoi(note.c_str()) >= 30;
    })) << Log();
    program->Signal(SIGSTOP);
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // what it sent reaches the display
    const std::optional<BarPixels> halfWay = BarOnScreen();
    program->Signal(SIGCONT);
    ASSERT_TRUE(halfWay) << Log();
    EXPECT_FALSE(Alike(halfWay->middle, halfWay->end)) << Named(halfWay->middle) << " " << Named(halfWay->end);

    // The end: the program runs in short slices until its window shows the outcome, and is held
    // still there (its window stands a second; a slice is far shorter).
    bool outcome = false;
    const auto deadline = Clock::now() + std::chrono::seconds(kWaitSeconds);
    while (Clock::now() < deadline) {
        program->Signal(SIGSTOP);
        auto s = State();
        if (s["uploadText"] == "The uploaded program is successfully written.") {
            outcome = true;
            break;
        }
        if (s["uploadWindow"] == "0")
            break;
        program->Signal(SIGCONT);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    ASSERT_TRUE(outcome) << "the upload window closed before its outcome could be seen\n" << Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::optional<BarPixels> end = BarOnScreen();
    const auto found = Windows("^Uploading\\.\\.\\.\\.$");
    if (!found.empty())
        Picture(found.front(), "Uploading....", "upload-success.png");
    program->Signal(SIGCONT);
    ASSERT_TRUE(end) << Log();
    EXPECT_TRUE(Alike(end->middle, end->end)) << "the bar's end " << Named(end->end) << ", its start "
                                             << Named(end->middle) << ": not painted full";
    EXPECT_TRUE(Alike(end->middle, halfWay->middle)) << Named(end->middle) << " " << Named(halfWay->middle);
    EXPECT_EQ(State()["uploadNote"].rfind("100 %, written in ", 0), 0u) << State()["uploadNote"];
    ASSERT_TRUE(WaitUntil([&] { return State()["uploadWindow"] == "0"; })) << Log();
}

// HISTORY's "Save report…" through its save dialog (Windows' own under Wine, Qt's own on Linux):
// Alt+S, the path typed over the name offered, Enter; the page holds the uploads listed.
TEST_F(RealWindow, HistorySavesAReportThroughTheSaveDialog)
{
    Start({"--family", "L4"});
    UploadRecord first;
    first.timeUtc = "2025-03-01T09:12:40Z";
    first.file = "C:\\fw\\CTR_L4_PCU_2.10.fw";
    first.family = "L4";
    first.target = "Antenna PCU";
    first.targetPort = "PC";
    first.imageKind = "FW/A";
    first.comPort = 1;
    first.outcome = "The uploaded program is successfully written.";
    first.success = true;
    UploadRecord second = first;
    second.timeUtc = "2025-03-01T09:20:05Z";
    second.file = "C:\\fw\\<odd> & \"name\".fw";
    second.outcome = "The uploading FAIL!!! Writing Error\r\nPlease retry to upload....";
    second.success = false;
    std::filesystem::create_directories(std::filesystem::path(history).parent_path());
    WriteFile(history, HistoryLine(first) + HistoryLine(second));

    Click("history");
    ASSERT_TRUE(WaitUntil([&] { return State()["historyWindow"] == "1"; })) << Log();
    const std::string historyWindow = WaitForWindow("^Upload history$");
    ASSERT_FALSE(historyWindow.empty()) << Log();
    ExpectBesideTheConsole(historyWindow, "the upload history");
    Keys(historyWindow, {"alt+s"});
    const std::string save = WaitForWindow("^Save.*");
    ASSERT_FALSE(save.empty()) << "no save dialog; windows: " << X({"search", "--onlyvisible", "--name", ".", "getwindowname", "%@"}) << "\n" << Log();
    const std::string report = dir / "visit.html";
    Keys(save, {"ctrl+a"});
    Type(save, WindowPath(report));
    Keys(save, {"Return"});
    std::string page;
    ASSERT_TRUE(WaitUntil([&] {
        page = ReadFile(report);
        return page.find("</html>") != std::string::npos;
    })) << "no report written\n" << Log();
    EXPECT_NE(page.find("data-line=\"1\""), std::string::npos) << page;
    EXPECT_NE(page.find("data-line=\"2\""), std::string::npos) << page;
    EXPECT_NE(page.find(">&lt;odd&gt; &amp; &quot;name&quot;.fw</span>"), std::string::npos) << page;
    EXPECT_NE(page.find("<span id=\"written\">1</span> written, <span id=\"failed\">1</span> failed"),
              std::string::npos)
        << page;
}

} // namespace

int main(int argc, char** argv)
{
    // The program under test and the pictures need the X display that xvfb-run provides.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // What Qt keeps per user for this program itself (caches, the runtime folder) stays in a
    // folder of this run, never in the user's own.
    const scratch::Folder user("skymont-gui-x11");
    for (const auto& [name, path] : OwnUserFolders(user.Path()))
        ::setenv(name.c_str(), path.c_str(), 1);
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    return status;
}
