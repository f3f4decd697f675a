// What an upload leaves in the console's upload history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "ConsoleRig.h"
#include "base/Digest.h"
#include "base/UploadHistory.h"
#include "link/WireTrace.h"
#include "support/FwxBuilder.h"
#include "support/ScratchFolder.h"
#include "support/IlfBuilder.h"

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::string kWritten = "The uploaded program is successfully written.";

// SKYMONT_PORTS set for a while, then put back as it was.
class PortsVariable {
public:
    explicit PortsVariable(const std::string& value)
    {
        if (const char* before = std::getenv("SKYMONT_PORTS"))
            m_before = before;
        Set(value);
    }
    ~PortsVariable()
    {
        if (m_before)
            Set(*m_before);
        else
#ifdef _WIN32
            ::_putenv_s("SKYMONT_PORTS", ""); // an empty value removes it there
#else
            ::unsetenv("SKYMONT_PORTS");
#endif
    }
    static void Set(const std::string& value)
    {
#ifdef _WIN32
        ::_putenv_s("SKYMONT_PORTS", value.c_str());
#else
        ::setenv("SKYMONT_PORTS", value.c_str(), 1);
#endif
    }

private:
    std::optional<std::string> m_before;
};

// The generation probe's packet: block 0 of an image of 0xFF bytes.
bool ProbeBlock(const std::vector<uint8_t>& w) { return w.size() == 260 && w[3] == 0xFF && w[4] == 0xFF; }

// The ACU's main processor chosen (a J4 .fw), the port connected and its target answering: UPLOAD
// is enabled.
void ConnectToAcuMain(ConsoleRig& rig)
{
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.ClickConnect();
    rig.C().OnTimer(kProbeTimer);
    ASSERT_TRUE(rig.view.uploadEnabled);
}

} // namespace

TEST(ConsoleUploadRecord, FirmwareUploadRecordsTargetImagePacketsAndOutcome)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    const std::string file = FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU");
    rig.Select(file);
    rig.ClickConnect();
    rig.C().OnTimer(kProbeTimer);
    // The first packet of block 1 is rejected: the pair 0-1 goes again.
    bool rejected = false;
    rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
        const bool probe = w.size() == 260 && w[3] == 0xFF && w[4] == 0xFF;
        if (w.size() == 260 && !probe && w[2] == 1 && !rejected) {
            rejected = true;
            d.Reply(0xE1);
            return;
        }
        rig.acu.Handle(d, w);
    });
    const uint32_t start = rig.clock.NowMs();
    rig.C().OnUpload();
    ASSERT_EQ(rig.view.resultLamp, Lamp::Cyan);

    ASSERT_EQ(history.records.size(), 1u);
    const UploadRecord& r = history.records[0];
    const CLoader& loader = rig.C().CurrentLoader();
    EXPECT_TRUE(std::regex_match(r.timeUtc, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << r.timeUtc;
    EXPECT_EQ(r.toolVersion, "6.80t17");
    EXPECT_EQ(r.file, file);
    EXPECT_EQ(r.fileSha256.size(), 64u);
    EXPECT_EQ(r.family, "R7/R5");
    EXPECT_EQ(r.targetPort, "PC");
    EXPECT_EQ(r.target, "ACU");
    EXPECT_EQ(r.imageKind, "FW/A");
    EXPECT_EQ(r.imageLength, loader.imageLength);
    EXPECT_EQ(r.checksum, loader.checksum);
    EXPECT_EQ(r.comPort, 1);
    EXPECT_EQ(r.resultCode, 0xE0);
    EXPECT_EQ(r.outcome, kWritten);
    EXPECT_TRUE(r.success);
    const int blocks = static_cast<int>(rig.acu.blocks.size()); // every block packet the device took
    EXPECT_EQ(r.packetsSent, blocks + 1);
    EXPECT_EQ(r.retries, 2); // block 1 rejected: block 0 and block 1 again
    // From the upload's start to its outcome, without the second the outcome stays up.
    EXPECT_GT(r.durationMs, 0u);
    EXPECT_LE(r.durationMs, rig.clock.NowMs() - start - 1000);
}

TEST(ConsoleUploadRecord, LibraryUploadRecordsVersionAndPages)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    IlfBuilder ilf;
    ilf.Header(200, 250, 2).AntLCommonBlock().AntLEntry("SAT1").AntLEntry("SAT2");
    rig.Select(ilf.Write("L_LIBRARY_2.50.ilf"));
    rig.C().OnUpload();

    ASSERT_EQ(history.records.size(), 1u);
    const UploadRecord& r = history.records[0];
    EXPECT_EQ(r.imageKind, "LIB");
    EXPECT_EQ(r.target, "Library");
    EXPECT_EQ(r.libraryVersion, "2.50");
    EXPECT_EQ(r.pages, 4);
    EXPECT_EQ(r.packetsSent, 4);
    EXPECT_EQ(r.retries, 0);
    EXPECT_EQ(r.resultCode, 0xE3);
    EXPECT_TRUE(r.success);
}

TEST(ConsoleUploadRecord, UnwritableHistoryIsToldOnceAndTheUploadsStillSucceed)
{
    ConsoleRig rig;
    RecordingHistory history;
    history.failing = true;
    UseHistory(rig, history);
    rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
    rig.ClickConnect();
    for (int upload = 0; upload < 2; ++upload) {
        rig.C().OnTimer(kProbeTimer);
        rig.C().OnUpload();
        EXPECT_EQ(rig.view.resultLamp, Lamp::Cyan);
    }
    EXPECT_EQ(std::count(rig.prompt.events.begin(), rig.prompt.events.end(), "history unwritable"), 1);
}

// What is recorded names the slot whose image went out. A descriptor fills both image slots of the
// L4 PCU; a .fw chosen after it replaces only the one for an old bootloader. A new bootloader then
// takes the descriptor's FW/X image, and the record names the descriptor, its version and the
// digest of its bytes; an old one takes the .fw's. The confirmation gives each file's version.
// A file is digested once, as its reader read it: changing it on disk afterwards changes nothing.
TEST(ConsoleUploadRecord, TheRecordNamesTheSlotWhoseImageWasSent)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    FwxBuilder b;
    b.product = "L_";
    b.target = "PCU_";
    b.version = "1.050000";
    b.fwa.plain = std::string(400, '\x11');
    b.fwx.plain = std::string(600, '\x22');
    const std::string fwxText = b.Text();
    const std::string fwx = fixture::WriteScratchFile("L4_PCU_3.00.fwx", fwxText);
    rig.Select(fwx);
    ASSERT_FALSE(rig.C().m_bSelectionRefused);
    const std::string fw = FwFixture("CTR_L4_PCU_2.10.fw", "CTR", 7);
    const std::string fwBytes = fixture::FwFile("CTR", '0', Image(300, 7));
    rig.Select(fw);
    ASSERT_FALSE(rig.C().m_bSelectionRefused);
    ASSERT_EQ(rig.C().m_nConfig, 1);
    // Both files changed on disk after they were read: the record still names the bytes loaded.
    fixture::WriteScratchFile("L4_PCU_3.00.fwx", "changed");
    fixture::WriteScratchFile("CTR_L4_PCU_2.10.fw", "changed");
    rig.C().OnTimer(kProbeTimer);
    ASSERT_TRUE(rig.view.uploadEnabled);

    const struct {
        int generation;
        std::string file, sha256, version, kind;
        int length;
    } cases[] = {
        // The two images differ in length: the .fw's holds 300 bytes.
        {1, fwx, Sha256Text(fwxText.data(), fwxText.size()), "1.05", "FW/X", rig.C().m_slots.at(1, 0, 1).loader.imageLength},
        {0, fw, Sha256Text(fwBytes.data(), fwBytes.size()), "2.10", "FW/A", rig.C().m_slots.at(0, 0, 1).loader.imageLength},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        rig.acu.generation = c.generation;
        rig.prompt.shown.clear();
        history.records.clear();
        rig.C().OnUpload();
        ASSERT_EQ(rig.view.resultLamp, Lamp::Cyan);
        ASSERT_FALSE(rig.prompt.shown.empty());
        EXPECT_THAT(rig.prompt.shown[0].detail,
                    testing::HasSubstr("Version: 2.10 (old bootloader), 1.05 (new bootloader)"));
        ASSERT_EQ(history.records.size(), 1u);
        const UploadRecord& r = history.records[0];
        EXPECT_EQ(r.file, c.file);
        EXPECT_EQ(r.fileSha256, c.sha256);
        EXPECT_EQ(r.version, c.version);
        EXPECT_EQ(r.imageKind, c.kind);
        EXPECT_EQ(r.imageLength, c.length);
        EXPECT_NE(r.imageLength, c.generation == 1 ? rig.C().m_slots.at(0, 0, 1).loader.imageLength : 0);
        EXPECT_EQ(r.checksum, rig.C().CurrentLoader().checksum);
    }
}

// An upload that sent nothing (the target did not answer) names no file, no version and no image.
TEST(ConsoleUploadRecord, AnUploadThatSentNothingNamesNoFile)
{
    const struct {
        const char* name;
        bool imageChosen; // the bootloader answered, so the image to send was known
    } cases[] = {
        {"silent target", false},
        {"every block's write fails", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        RecordingHistory history;
        UseHistory(rig, history);
        ASSERT_NO_FATAL_FAILURE(ConnectToAcuMain(rig));
        if (c.imageChosen) // the line stalls for the image's packets: none of them goes out
            rig.device.refuseWrite = [](const std::vector<uint8_t>& w) { return w.size() == 260 && !ProbeBlock(w); };
        else
            rig.device.OnWrite([](FakeDevice&, const std::vector<uint8_t>&) {}); // silent from now on
        rig.C().OnUpload();
        const UploadOutcome& outcome = rig.C().LastUpload();
        EXPECT_EQ(outcome.image.file.empty(), !c.imageChosen);
        EXPECT_EQ(outcome.counts.sent, 0);
        ASSERT_EQ(history.records.size(), 1u);
        const UploadRecord& r = history.records[0];
        if (!c.imageChosen) {
            EXPECT_EQ(r.resultCode, 0xE9);
        }
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.file, "");
        EXPECT_EQ(r.fileSha256, "");
        EXPECT_EQ(r.version, "");
        EXPECT_EQ(r.imageLength, 0);
        EXPECT_EQ(r.packetsSent, 0);
    }
}

// The adapter pulled part-way: while the ACU writes the third library page, or during the
// generation probe before a firmware image (its probe block is the first data packet). The upload
// ends at once in one outcome, and the record, the window's last text and the trace's footer all
// read it: the port gone, the packets that went out counted, and the file named only when one did.
TEST(ConsoleUploadRecord, APulledAdapterEndsInOneOutcomeThatEveryoneReads)
{
    enum class Pull { DataPacket, HandshakeAnswered };
    const struct {
        const char* name;
        bool library;
        Pull pull;
        size_t pullAtPacket; // DataPacket: the data packet after whose write the line is gone (0: the first)
        int sent;
    } cases[] = {
        {"library, third page", true, Pull::DataPacket, 2, 3},
        {"firmware, generation probe", false, Pull::DataPacket, 0, 0},
        {"firmware, right after the handshake's answer", false, Pull::HandshakeAnswered, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleRig rig;
        RecordingHistory history;
        UseHistory(rig, history);
        if (c.library) {
            IlfBuilder ilf;
            ilf.Header(200, 250, 2).AntLCommonBlock().AntLEntry("SAT1").AntLEntry("SAT2");
            rig.Select(ilf.Write("L_LIBRARY_2.50.ilf"));
        } else {
            ASSERT_NO_FATAL_FAILURE(ConnectToAcuMain(rig));
        }
        size_t packets = 0;
        int purgesAtPull = -1;
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            const bool handshake = w.size() == 1 && (w[0] & 0x0F) == 0x0A;
            if (c.pull == Pull::HandshakeAnswered && handshake)
                rig.acu.Handle(d, w);
            if (c.pull == Pull::DataPacket ? w.size() >= 68 && packets++ == c.pullAtPacket : handshake) {
                d.lineGone = true; // every later write fails
                purgesAtPull = d.purges + d.receivePurges;
                return;
            }
            rig.acu.Handle(d, w);
        });
        rig.C().OnUpload();

        const UploadOutcome& outcome = rig.C().LastUpload();
        EXPECT_TRUE(outcome.ended);
        EXPECT_FALSE(outcome.success);
        EXPECT_TRUE(outcome.portGone);
        // Nothing more is asked of a line once it is gone: no probe round, no transfer, no purge.
        ASSERT_GE(purgesAtPull, 0);
        EXPECT_EQ(rig.device.purges + rig.device.receivePurges, purgesAtPull);
        ASSERT_EQ(history.records.size(), 1u);
        const UploadRecord& r = history.records[0];
        EXPECT_EQ(r.portGone, "COM1 is gone: the line was dropped during the upload.");
        EXPECT_FALSE(r.success);
        EXPECT_EQ(r.resultCode, outcome.code);
        EXPECT_EQ(r.outcome, outcome.text);
        EXPECT_EQ(rig.view.uploadTexts.back(), outcome.text);
        EXPECT_EQ(r.packetsSent, c.sent);
        EXPECT_EQ(r.packetsSent, outcome.counts.sent);
        EXPECT_EQ(r.file.empty(), c.sent == 0) << r.file;
        EXPECT_EQ(r.fileSha256.empty(), c.sent == 0);
        const std::string footer = rig.device.traceNotes.back();
        EXPECT_NE(footer.find(std::to_string(c.sent) + (c.library ? " pages sent" : " blocks sent")),
                  std::string::npos)
            << footer;
        EXPECT_NE(footer.find("the port was found gone"), std::string::npos) << footer;
        // The trace never says that an image goes out on a line that went before it could.
        if (!c.library) {
            for (const std::string& note : rig.device.traceNotes)
                EXPECT_EQ(note.find("sends the"), std::string::npos) << note;
        }
    }
}

// A COM number that leads to another adapter at the end of a failed upload (the adapter was pulled
// and the numbers moved on) is said to be gone, also where the link itself could not tell.
TEST(ConsoleUploadRecord, APortRenumberedToAnotherAdapterDuringTheUploadIsSaidToBeGone)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows keeps each adapter's COM number itself";
#endif
    const scratch::Folder dir("skymont-ports");
    const std::string first = dir / "ttyUSB0";
    const std::string second = dir / "ttyUSB1";
    std::ofstream(first) << "";
    std::ofstream(second) << "";
    const PortsVariable ports("COM1=" + first);
    {
        ConsoleRig rig;
        RecordingHistory history;
        UseHistory(rig, history);
        ASSERT_NO_FATAL_FAILURE(ConnectToAcuMain(rig));
        // While the image's block 0 goes out, COM1 comes to stand for another device, and the ACU
        // answers nothing more.
        bool moved = false;
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 260 && !ProbeBlock(w))
                moved = true;
            if (moved) {
                PortsVariable::Set("COM1=" + second);
                return;
            }
            rig.acu.Handle(d, w);
        });
        rig.C().OnUpload();
        const UploadOutcome& outcome = rig.C().LastUpload();
        EXPECT_TRUE(moved);
        EXPECT_FALSE(outcome.success);
        EXPECT_FALSE(rig.device.Gone());
        EXPECT_TRUE(outcome.portGone);
        ASSERT_EQ(history.records.size(), 1u);
        EXPECT_EQ(history.records[0].device, first);
        EXPECT_EQ(history.records[0].portGone, "COM1 is gone: the line was dropped during the upload.");
    }
}

// The wire trace of a console: a minute of idle polling is a few lines (rounds that go alike are
// counted, one that differs is written out), and an upload is framed by a header that names the
// files and a footer with the outcome, with the generation probe named for what it is.
TEST(ConsoleTrace, IdlePollingCollapsesAndAnUploadIsFramed)
{
    const scratch::Folder folder("skymont-trace");
    const std::string path = folder / "wire.txt";
    WireTraceFile file;
    std::string error;
    ASSERT_TRUE(file.Open(path, "test", error)) << error;
    ConsoleRig rig;
    CTracingLink traced(rig.device, file);
    rig.console = std::make_unique<CSkymontDlg>(rig.view, rig.env, traced);
    rig.console->OnInitDialog();
    const std::string fw = FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU");
    rig.Select(fw);
    rig.ClickConnect();
    file.Flush();
    const auto before = std::filesystem::file_size(path);

    // A minute of polling at 50 ms; the target stops answering for a while in the middle.
    for (int tick = 0; tick < 1200; ++tick) {
        if (tick == 600)
            rig.device.OnWrite([](FakeDevice&, const std::vector<uint8_t>&) {});
        if (tick == 620)
            rig.acu.Attach(rig.device);
        rig.clock.Advance(50);
        rig.C().OnTimer(kProbeTimer);
    }
    file.Flush();
    const auto idle = std::filesystem::file_size(path) - before;
    EXPECT_LT(idle, 2048u);
    const std::string polled = ReadText(path);
    EXPECT_THAT(polled, testing::HasSubstr("more polls answered AB alike"));
    EXPECT_THAT(polled, testing::HasSubstr("more polls answered nothing alike"));

    rig.acu.generation = 0;
    rig.C().OnUpload();
    ASSERT_EQ(rig.view.resultLamp, Lamp::Cyan);
    file.Flush();
    const std::string trace = ReadText(path).substr(polled.size());
    EXPECT_THAT(trace, testing::HasSubstr("== upload begins: Skymont 6.80t17, COM1 at 57600 baud"));
    EXPECT_THAT(trace, testing::HasSubstr("== file for an old bootloader: " + fw + ", version 1.25, SHA-256 "));
    EXPECT_THAT(trace, testing::HasSubstr("generation probe"));
    EXPECT_THAT(trace, testing::Not(testing::HasSubstr("block 0, again")));
    EXPECT_THAT(trace, testing::HasSubstr("== sends the FW/A image of " + fw + ": version 1.25"));
    EXPECT_THAT(trace, testing::HasSubstr("== end: result E0 \"The uploaded program is successfully written.\""));
}
