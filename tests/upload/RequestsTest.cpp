#include <gtest/gtest.h>

#include "UploadRig.h"

// Probe mode, handshakes, wake-up, bootloader identification, routed addressing, execute, the
// port and the image fill.
namespace {

void AnswerEveryWrite(FakeDevice& dev, uint8_t reply, uint32_t delayMs = 0)
{
    dev.OnWrite([=](FakeDevice& d, const std::vector<uint8_t>&) { d.Reply(reply, delayMs); });
}

// The image of the bootloader generation probe: 256 bytes of 0xFF.
void LoadProbeImage(UploadRig& rig) { rig.Load(std::string(256, '\xFF')); }

} // namespace

TEST(ProbeMode, SendsBlockZeroOnlyAndEndsWithTheFirstReply)
{
    struct Case {
        const char* name;
        uint8_t (*probe)(CLoader&, Progress*, int*);
        uint8_t command;
        uint8_t checksum;          // block 0 of 0xFF bytes, the 0x58 term included
        uint32_t silentDurationMs; // the whole probe when nothing answers: the reply window, as
                                   // long again to drop a late answer, and the pauses
    };
    const Case cases[] = {
        {"R7_X", [](CLoader& l, Progress* p, int* f) { return l.R7_X::CLoader::UploadImageProbed(1, p, f); },
         0xBF, static_cast<uint8_t>(0xAF + 0x58), 2 * 201},
        {"ANT_L", [](CLoader& l, Progress* p, int* f) { return l.ANT_L::CLoader::UploadImageProbed(1, p, f); },
         0x1F, static_cast<uint8_t>(0x0F + 0x58), 10 + 2 * 501 + 500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t reply : {uint8_t{0xE0}, uint8_t{0xE1}, uint8_t{0}}) {
            SCOPED_TRACE(static_cast<int>(reply));
            UploadRig rig;
            LoadProbeImage(rig);
            if (reply != 0)
                AnswerEveryWrite(rig.dev, reply);
            int probeFlag = 1;
            const uint32_t start = rig.clock.now;

            const uint8_t code = c.probe(rig.loader, &rig.progress, &probeFlag);

            EXPECT_EQ(code, reply != 0 ? reply : 0x30);
            const auto packets = rig.Packets();
            ASSERT_EQ(packets.size(), 1u);
            EXPECT_EQ(packets[0].bytes[0], c.command);
            EXPECT_EQ(packets[0].bytes[259], c.checksum);
            EXPECT_EQ(rig.dev.writes.size(), 1u);
            if (reply == 0) {
                EXPECT_EQ(rig.clock.now - start, c.silentDurationMs);
            }
        }
    }
}

TEST(ProbeMode, AntLChecksumHasThe58TermOnlyWhenProbing)
{
    for (int flag : {0, 1}) {
        UploadRig rig;
        LoadProbeImage(rig);
        AnswerEveryWrite(rig.dev, 0xE0);
        int probeFlag = flag;
        EXPECT_EQ(rig.loader.ANT_L::CLoader::UploadImageProbed(0, &rig.progress, &probeFlag), 0xE0);
        const auto packets = rig.Packets();
        ASSERT_EQ(packets.size(), flag ? 1u : 2u);
        EXPECT_EQ(packets[0].bytes[259], flag ? 0x67 : 0x0F);
    }
}

TEST(ProbeMode, R7XChecksumOfAnAllZeroBlockZero)
{
    for (int target : {0, 1}) {
        UploadRig rig;
        rig.Load(std::string(1, '\0'));
        AnswerEveryWrite(rig.dev, 0xE0);
        rig.loader.R7_X::CLoader::UploadImageProbed(target, &rig.progress, nullptr);
        const auto packets = rig.Packets();
        ASSERT_FALSE(packets.empty());
        EXPECT_EQ(packets[0].bytes[0], target == 0 ? 0xAF : 0xBF);
        EXPECT_EQ(packets[0].bytes[259], 0x07);
    }
}

TEST(RoutedTransfer, CommandFromTheRoutingTableEraseFromTheTargetIndex)
{
    struct Case {
        int target;
        int port;
        uint8_t command;
        uint8_t erase;
    };
    for (Case c : {Case{4, 0, 0xFF, 0x4D}, Case{0, 1, 0x1F, 0x0D}, Case{2, 1, 0x3F, 0x2D}}) {
        SCOPED_TRACE(c.command);
        UploadRig rig;
        rig.Load(PatternImage(10), 1);
        rig.dev.OnWrite([](FakeDevice& d, const std::vector<uint8_t>& w) { d.Reply(w.size() == 260 ? 0xE0 : 0xE6); });
        EXPECT_EQ(rig.loader.UploadImageRouted(c.target, c.port, &rig.progress), 0xE0);
        ASSERT_EQ(rig.Packets().size(), 2u);
        EXPECT_EQ(rig.Packets()[0].bytes[0], c.command);
        EXPECT_EQ(rig.SingleBytes(), std::vector<uint8_t>{c.erase});
    }
}

TEST(Handshake, RequestByteAndReplyWindow)
{
    struct Case {
        const char* name;
        bool (*handshake)(CLoader&, int);
        int target;
        uint8_t request;
    };
    const Case cases[] = {
        {"R7 target 0", [](CLoader& l, int t) { return l.R7::CLoader::Handshake(t); }, 0, 0xAA},
        {"R7 target 1", [](CLoader& l, int t) { return l.R7::CLoader::Handshake(t); }, 1, 0xCA},
        {"ANT_J target 2", [](CLoader& l, int t) { return l.ANT_J::CLoader::Handshake(t); }, 2, 0x2A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            UploadRig rig;
            AnswerEveryWrite(rig.dev, 0xAB, 50);
            const uint32_t start = rig.clock.now;
            EXPECT_TRUE(c.handshake(rig.loader, c.target));
            EXPECT_EQ(rig.dev.AllWritten(), std::vector<uint8_t>{c.request});
            EXPECT_EQ(rig.dev.writes[0].atMs - start, 10u);
            EXPECT_EQ(rig.dev.GetTimeout(), 1);
        }
        {
            // Other bytes do not count, and 0xAB after the 30 reads (60 ms) is too late: it is
            // read and dropped within as long again.
            UploadRig rig;
            rig.dev.OnWrite([](FakeDevice& d, const std::vector<uint8_t>&) {
                d.Reply(0xBB, 5);
                d.Reply(0xAB, 100);
            });
            const uint32_t start = rig.clock.now;
            EXPECT_FALSE(c.handshake(rig.loader, c.target));
            EXPECT_EQ(rig.clock.now - start, 10u + 2 * 60u);
            uint8_t left = 0;
            EXPECT_FALSE(rig.dev.ReadByteWithin(&left, 1000));
        }
        {
            UploadRig rig;
            rig.dev.Close();
            EXPECT_FALSE(c.handshake(rig.loader, c.target));
            EXPECT_TRUE(rig.dev.writes.empty());
        }
    }
}

TEST(WakeTarget, ThreeAttemptsAndOnlyTheLastCounts)
{
    struct Case {
        std::vector<bool> answered; // per attempt
        bool result;
    };
    const Case cases[] = {
        {{true, false, false}, false},
        {{false, false, true}, true},
        {{true, true, false}, false},
        {{true, true, true}, true},
    };
    for (const Case& c : cases) {
        UploadRig rig;
        int attempt = 0;
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>&) {
            if (c.answered[attempt++])
                d.Reply(0xAB, 20);
        });
        EXPECT_EQ(rig.loader.WakeTarget(1), c.result);
        EXPECT_EQ(rig.dev.AllWritten(), (std::vector<uint8_t>{0x1A, 0x1A, 0x1A}));
    }
    UploadRig closed;
    closed.dev.Close();
    EXPECT_FALSE(closed.loader.WakeTarget(1));
    EXPECT_TRUE(closed.dev.writes.empty());
}

TEST(IdentifyBootloader, AnswersOldNewOrNone)
{
    struct Case {
        int target;
        int port;
        std::vector<uint8_t> request;
        uint8_t reply; // 0: none
        int answer;
    };
    const Case cases[] = {
        {3, 0, {0x1A, 0x1B}, 0xAB, 0},
        {3, 0, {0x1A, 0x1B}, 0xBB, 1},
        {2, 0, {0x2A, 0x0B}, 0, -1},
        {1, 1, {0x1A, 0x0B}, 0xBB, 1},
        {0, 0, {0x0A, 0x0B}, 0xE0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        UploadRig rig;
        if (c.reply)
            AnswerEveryWrite(rig.dev, c.reply, 40);
        const uint32_t start = rig.clock.now;
        EXPECT_EQ(rig.loader.IdentifyBootloader(c.target, c.port), c.answer);
        ASSERT_EQ(rig.dev.writes.size(), 1u);
        EXPECT_EQ(rig.dev.writes[0].bytes, c.request);
        EXPECT_EQ(rig.dev.writes[0].atMs - start, 10u);
        // Answered: on arrival. Otherwise the 30 ms pause and 10 reads (30 ms), then as long again.
        EXPECT_EQ(rig.clock.now - start, c.answer >= 0 ? 10u + 40u : 10u + 2 * 60u);
    }
    UploadRig closed;
    closed.dev.Close();
    EXPECT_EQ(closed.loader.IdentifyBootloader(0, 0), -1);
}

// Answers name no request, so one that comes after its window must not be taken for the answer
// to the next, different request: a handshake answered late must not make the identification
// that follows read "old bootloader" when the device says "new"; nor may the late answer to the
// last wake-up attempt.
TEST(LateAnswers, AHandshakeOrWakeUpAnsweredLateIsNotTakenForTheNextRequest)
{
    for (bool wakeUp : {false, true}) {
        SCOPED_TRACE(wakeUp ? "wake-up" : "handshake");
        UploadRig rig;
        rig.dev.OnWrite([](FakeDevice& d, const std::vector<uint8_t>& w) {
            if (w.size() == 1)
                d.Reply(0xAB, 80); // the handshake or wake-up, after its 60 ms
            else
                d.Reply(0xBB, 40); // the identification, in time: a new bootloader
        });
        if (wakeUp)
            rig.loader.WakeTarget(1);
        else
            EXPECT_FALSE(rig.loader.R7::CLoader::Handshake(0));
        EXPECT_EQ(rig.loader.IdentifyBootloader(0, 0), 1);
    }
}

namespace {

// The short requests, each with an answer it would take: the R7 and ANT_J handshakes, the wake-up
// and the identification (also the one that keeps a late answer).
struct ShortRequest {
    const char* name;
    uint8_t stale;
    bool (*run)(CLoader&); // true when the road reported an answer
};
const ShortRequest kShortRequests[] = {
    {"R7 handshake", 0xAB, [](CLoader& l) { return l.R7::CLoader::Handshake(0); }},
    {"ANT_J handshake", 0xAB, [](CLoader& l) { return l.ANT_J::CLoader::Handshake(1); }},
    {"wake-up", 0xAB, [](CLoader& l) { return l.WakeTarget(1); }},
    {"identification", 0xBB, [](CLoader& l) { return l.IdentifyBootloader(0, 0) >= 0; }},
    {"identification, late kept", 0xBB, [](CLoader& l) { return l.IdentifyBootloaderKeepingLate(0, 0) >= 0; }},
};

} // namespace

// A byte already on the line when a request goes out (an answer to an earlier request, noise from
// a bootloader starting up) is no answer to it: each request begins on an empty line, so a device
// that stays silent is found silent.
TEST(StaleAnswers, AByteWaitingBeforeAHandshakeWakeUpOrIdentificationIsNotItsAnswer)
{
    for (const ShortRequest& c : kShortRequests) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        rig.dev.Reply(c.stale); // on the line now
        EXPECT_FALSE(c.run(rig.loader));
        EXPECT_FALSE(rig.dev.writes.empty());
    }
}

// A request whose write failed never reached the device, so no byte that arrives while the tool
// would have waited answers it: here an answer to an earlier request, still on its way (20 ms).
// Each must report no answer, and drop that byte rather than leave it for the next request.
TEST(FailedWrites, AHandshakeWakeUpOrIdentificationThatWasNotSentTakesNoAnswer)
{
    for (const ShortRequest& c : kShortRequests) {
        SCOPED_TRACE(c.name);
        UploadRig rig;
        FailingWrites line(rig.dev, {0, 1, 2});
        rig.loader.link = &line;
        rig.dev.Reply(c.stale, 20);
        EXPECT_FALSE(c.run(rig.loader));
        EXPECT_TRUE(rig.dev.writes.empty());
    }
    // Dropped, not left for the next request: an identification after a failed handshake reads
    // the device's own answer.
    UploadRig rig;
    FailingWrites line(rig.dev, {0});
    rig.loader.link = &line;
    rig.dev.Reply(0xAB, 20);
    AnswerEveryWrite(rig.dev, 0xBB, 40);
    EXPECT_FALSE(rig.loader.R7::CLoader::Handshake(0));
    EXPECT_EQ(rig.loader.IdentifyBootloader(0, 0), 1);
}

// The wake-up attempts repeat one request at once: each goes out 10 ms after the previous one's
// wait, and an answer late for one attempt is the answer the next one waits for. A bootloader
// that wakes slowly (its first answers later than the wait) is found by the third attempt.
TEST(WakeTarget, ALateAnswerCountsForTheNextAttempt)
{
    {
        UploadRig rig;
        int attempt = 0;
        const uint32_t delays[] = {90, 75, 75}; // each later than the 60 ms wait
        rig.dev.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>&) { d.Reply(0xAB, delays[attempt++]); });
        const uint32_t start = rig.clock.now;
        EXPECT_TRUE(rig.loader.WakeTarget(1));
        ASSERT_EQ(rig.dev.writes.size(), 3u);
        EXPECT_EQ(rig.dev.writes[0].atMs - start, 10u);
        EXPECT_EQ(rig.dev.writes[1].atMs - start, 10u + 60u + 10u);
        EXPECT_EQ(rig.dev.writes[2].atMs - start, 10u + 90u + 10u); // after attempt 1's answer
    }
    {
        // Silent: three attempts 10 ms after each other's wait, then one wait more for a late answer.
        UploadRig rig;
        const uint32_t start = rig.clock.now;
        EXPECT_FALSE(rig.loader.WakeTarget(1));
        ASSERT_EQ(rig.dev.writes.size(), 3u);
        EXPECT_EQ(rig.dev.writes[1].atMs - rig.dev.writes[0].atMs, 70u);
        EXPECT_EQ(rig.dev.writes[2].atMs - rig.dev.writes[1].atMs, 70u);
        EXPECT_EQ(rig.clock.now - start, 3 * 70u + 60u);
    }
}

TEST(SendExecute, EachGenerationsExecuteByte)
{
    UploadRig rig;
    rig.loader.R7::CLoader::SendExecute(1);
    rig.loader.ANT_J::CLoader::SendExecute(2);
    rig.loader.SendExecute(3);
    EXPECT_EQ(rig.dev.AllWritten(), (std::vector<uint8_t>{0xAC, 0x2C, 0x3C}));
    EXPECT_EQ(rig.dev.writes[1].atMs - rig.dev.writes[0].atMs, 10u);
}

TEST(Port, OpenUsesTheComNameAndAOneMillisecondTimeout)
{
    UploadRig rig;
    rig.dev.Close();
    EXPECT_TRUE(rig.loader.OpenPort(3, 57600));
    EXPECT_EQ(rig.dev.opens.back(), "COM3@57600");
    EXPECT_EQ(rig.dev.GetTimeout(), 1);
    EXPECT_FALSE(rig.loader.OpenPort(3, 57600)) << "already open";
    EXPECT_EQ(rig.loader.ClosePort(), 1);
    EXPECT_FALSE(rig.dev.IsOpen());
    EXPECT_EQ(rig.loader.ClosePort(), 1);
}

TEST(ImageFill, SetImageFromScrambledStoresThePlainImage)
{
    UploadRig rig;
    rig.loader.progressControl = &rig.progress;
    rig.loader.imageText = "ERROR";
    rig.loader.eraseAfterWrite = 1;
    const std::string plain = PatternImage(700);
    uint16_t sum = 0;
    const std::string stored = ScrambleImage(plain, &sum, nullptr, true);

    rig.loader.SetImageFromScrambled(stored);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rig.loader.image.get()), rig.loader.imageLength), plain);
    EXPECT_EQ(rig.loader.checksum, ByteSum16(plain));
    EXPECT_EQ(rig.loader.imageText, "");
    EXPECT_EQ(rig.loader.eraseAfterWrite, 1);
    EXPECT_EQ(rig.loader.blockCount, 3);
    EXPECT_EQ(rig.progress.ranges.back(), std::make_pair(0, 100));
    EXPECT_EQ(rig.progress.positions.front(), 0);
    EXPECT_EQ(rig.progress.positions.back(), 100);
}

TEST(ImageFill, AnImageLargerThanTheBufferIsRefused)
{
    UploadRig rig;
    rig.Load(PatternImage(100));
    rig.loader.SetImageFromScrambled(std::string(kImageCapacity + 1, 'x'));
    EXPECT_EQ(rig.loader.imageLength, 0);
    EXPECT_EQ(rig.loader.imageText, "ERROR");
    rig.loader.SetImageFromScrambled(std::string(kImageCapacity, 'x'));
    EXPECT_EQ(rig.loader.imageLength, kImageCapacity);
}

TEST(ResultText, EveryCode)
{
    struct Case {
        int code;
        int kind;
        const char* text;
    };
    const Case cases[] = {
        {0xE0, -1, "The uploaded program is successfully written."},
        {0xE6, 0, "The uploaded program is successfully written."},
        {0xE1, 0, "The uploading FAIL!!! Check Sum ErrorPlease retry to upload...."},
        {0xE2, 0, "The uploading FAIL!!! Writing Error\r\nPlease retry to upload...."},
        {0xE7, 1, "EEPROM erasing FAIL!!!Please retry to upload...."},
        {0xE8, 0, "Unknown Error!"},
        {0xE9, 0, "Unknown Error!"},
        {0x30, 0, "Unknown Error!"},
        {0xE3, 0, "Unknown Error!"},
        {0xEF, 0, "The firmware file of target processor(.fw) is empty"},
        {0xEF, 1, "The firmware file of target processor(.fwx) is empty"},
        {0xEF, 2, "The firmware file of target processor(.fwx) is empty"},
        {0xEF, -1, ""},
        {0xF0, 0, "FILE loading FAIL!!!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CLoader::ResultText(static_cast<uint8_t>(c.code), c.kind), c.text) << std::hex << c.code;
}
