// What an upload leaves in the console's upload history.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ConsoleRig.h"
#include "base/Digest.h"
#include "base/UploadHistory.h"
#include "support/IlfBuilder.h"

namespace {

const std::string kWritten = "The uploaded program is successfully written.";

// Keeps the records; can be told to fail every append.
struct RecordingHistory : UploadHistory {
    std::vector<UploadRecord> records;
    bool failing = false;
    bool told = false;
    std::optional<std::string> Append(const UploadRecord& record) override
    {
        if (!failing) {
            records.push_back(record);
            return std::nullopt;
        }
        if (told)
            return std::nullopt;
        told = true;
        return "history unwritable";
    }
};

// The rig's console again, now with a history.
void UseHistory(ConsoleRig& rig, UploadHistory& history)
{
    rig.env.history = &history;
    rig.console = std::make_unique<CSkymontDlg>(rig.view, rig.env, rig.device);
    rig.console->OnInitDialog();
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

// The history's digest is taken of a file a reader accepted, never of one the readers refuse:
// a .fw far above the reader's limit is not read at all for it.
TEST(ConsoleUploadRecord, OnlyAnAcceptedFileIsHashed)
{
    ConsoleRig rig;
    RecordingHistory history;
    UseHistory(rig, history);
    const std::string huge = fixture::WriteScratchFile("ACU_BP_J4_MAIN_1.30.fw", "ACU0");
    std::filesystem::resize_file(huge, std::uintmax_t{64} << 20);
    rig.Select(huge);
    ASSERT_TRUE(rig.C().m_bSelectionRefused);
    EXPECT_EQ(rig.C().m_strChosenFileSha256, "");

    const std::string good = FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU");
    rig.Select(good);
    ASSERT_FALSE(rig.C().m_bSelectionRefused);
    EXPECT_EQ(rig.C().m_strChosenFileSha256, FileSha256(good, 1u << 20).value_or("none"));
    EXPECT_EQ(rig.C().m_strChosenFileSha256.size(), 64u);
}
