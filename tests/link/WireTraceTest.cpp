// The wire trace: a link that records around another one, read back as a support engineer would.
#include "link/WireTrace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/FakeDevice.h"
#include "support/ScratchFolder.h"
#include "support/TraceReader.h"
#include "support/VirtualClock.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Builds a 260-byte block packet: the command byte, the block number high byte then low byte, 256
// data bytes (seed + i*7, wrapping past 255), then a final 0x5A. For example, block 0x0102 puts 01
// 02 in bytes 1 and 2, which DescribeRequest names "block 258".
Bytes BlockPacket(uint8_t command, int block, uint8_t seed)
{
    Bytes packet{command, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    for (int i = 0; i < 256; ++i)
        packet.push_back(static_cast<uint8_t>(seed + i * 7));
    packet.push_back(0x5A);
    return packet;
}

// Reads the whole file as raw bytes, so the trace can be checked exactly as written. A file that
// cannot be opened yields an empty string.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// `previous` is the name given to the request before. A lone 0x00 right after the port select
// stays under "port select", but after a handshake it is only "byte 00".
TEST(WireTraceRequests, EachRequestIsNamedFromItsBytes)
{
    // The page request is these three header bytes padded with zeros to 68 bytes. A 68-byte length
    // is what separates it from the 260-byte block packets.
    Bytes page{0x07, 0x01, 0x40};
    page.resize(68, 0x00);
    Bytes foreign = BlockPacket(0x3F, 2, 1);
    foreign[0] = 0x3E; // a 260-byte write that opens no block packet
    struct Case {
        Bytes bytes;
        std::string previous;
        std::string expected;
    };
    const Case cases[] = {
        {Text("S***{TX 9}z"), "-", "port select"},
        {{0x00}, "port select", "port select"},
        {{0x00}, "handshake 3A", "byte 00"},
        {{0x3A}, "-", "handshake 3A"},
        {{0xAA}, "-", "handshake AA"},
        {{0x3A, 0x3B}, "-", "identification 3A 3B"},
        {{0x3B}, "-", "identification 3B"},
        {{0x1C}, "-", "execute 1C"},
        {{0xAD}, "-", "erase AD"},
        {BlockPacket(0x3F, 0x0102, 9), "-", "block 258"},
        {BlockPacket(0xAF, 0, 9), "-", "block 0"},
        {page, "-", "page 5 (0140)"},
        {foreign, "-", "260 bytes"},
        {{0x3A, 0x3A}, "-", "2 bytes"},
        {{0x42}, "-", "byte 42"},
    };
    // Streaming the expected name labels a failing row by its case.
    for (const Case& c : cases)
        EXPECT_EQ(DescribeRequest(c.bytes.data(), static_cast<int>(c.bytes.size()), c.previous), c.expected)
            << c.expected;
}

class WireTraceTest : public ::testing::Test {
protected:
    // The trace file must be open before any link writes to it. A failure here ends the test
    // before its body runs.
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(file.Open(path, "test", error)) << error;
    }
    // Flushing first makes every line written so far readable. Any line the reader cannot parse
    // fails the test, not only the count.
    std::vector<tracefile::Event> Events(std::vector<std::string>* headers = nullptr)
    {
        file.Flush();
        std::vector<std::string> unreadable;
        std::vector<tracefile::Event> events = tracefile::Read(ReadAll(path), headers, &unreadable);
        EXPECT_TRUE(unreadable.empty()) << unreadable.front();
        return events;
    }

    // Declaration order matters: `path` is built from `folder`, and `device` takes `clock`. Both
    // must be initialised first.
    scratch::Folder folder{"skymont-trace"};
    std::string path = folder / "wire.txt";
    WireTraceFile file;
    VirtualClock clock;
    FakeDevice device{clock};
};

// A pair of blocks with the second rejected once, then an unanswered erase: the protocols get the
// inner link's results unchanged, and the trace holds every byte both ways under its request.
TEST_F(WireTraceTest, RecordsEveryByteUnderItsRequestAndChangesNothing)
{
    int rejections = 0;
    // Answers the handshake byte 0x3A with 0xAB after 2 clock units. Every 260-byte write is
    // answered 0xE0 after 50, except the first packet for block 1 (byte 2 == 1), which gets 0xE1
    // once. Short-circuiting means `rejections` counts only block-1 packets.
    device.OnWrite([&](FakeDevice& d, const Bytes& written) {
        if (written.size() == 1 && written[0] == 0x3A)
            d.Reply(0xAB, 2);
        if (written.size() == 260)
            d.Reply(written[2] == 1 && rejections++ == 0 ? 0xE1 : 0xE0, 50);
    });
    CTracingLink link(device, file);
    ASSERT_EQ(link.Open("COM7", 57600, 1), 1);
    EXPECT_EQ(link.GetTimeout(), 1);

    const Bytes select = Text("S***{TX 9}z");
    const Bytes zero{0x00};
    const Bytes handshake{0x3A};
    // The different seeds give block 0 and the later block 0 the same header but different data.
    // The trace must therefore tell a resend from a new packet by the whole bytes.
    const Bytes block0 = BlockPacket(0x3F, 0, 1), block1 = BlockPacket(0x3F, 1, 2);
    // A new block 0 (as the upload's after the generation probe's) is no resend.
    const Bytes otherBlock0 = BlockPacket(0x3F, 0, 3);
    EXPECT_EQ(link.Write(select.data(), static_cast<int>(select.size())), 1);
    EXPECT_EQ(link.Write(zero.data(), 1), 1);
    EXPECT_EQ(link.Purge(), 1);
    EXPECT_EQ(link.Write(handshake.data(), 1), 1);
    uint8_t reply = 0x30;
    EXPECT_EQ(link.ReadByteWithin(&reply, 100), 1);
    EXPECT_EQ(reply, 0xAB);
    std::vector<uint8_t> replies;
    // The order is block 0, block 1 (rejected), then both sent again, then a new block 0.
    for (const Bytes* packet : {&block0, &block1, &block0, &block1, &otherBlock0}) {
        EXPECT_EQ(link.Write(packet->data(), 260), 1);
        reply = 0x30;
        EXPECT_EQ(link.ReadByteWithin(&reply, 500), 1);
        replies.push_back(reply);
    }
    EXPECT_EQ(replies, (Bytes{0xE0, 0xE1, 0xE0, 0xE0, 0xE0}));
    const Bytes erase{0x3D};
    EXPECT_EQ(link.Write(erase.data(), 1), 1);
    // Nothing comes: the caller's preset byte stays, and the empty reads make one line.
    reply = 0x30;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(link.Read(&reply, 1), 0);
    EXPECT_EQ(reply, 0x30);
    EXPECT_EQ(link.Close(), 1);
    EXPECT_FALSE(device.IsOpen());

    // The device saw exactly what the protocol wrote.
    ASSERT_EQ(device.writes.size(), 9u);
    // Writes 0 to 8 are the select, the zero, the handshake, five packets and the erase; purges
    // are not writes. Index 4 is the first block 1.
    EXPECT_EQ(device.writes[4].bytes, block1);

    std::vector<std::string> headers;
    const std::vector<tracefile::Event> events = Events(&headers);
    ASSERT_FALSE(headers.empty());
    EXPECT_NE(headers[0].find("wire trace of test"), std::string::npos) << headers[0];
    struct Expected {
        const char* request;
        const char* what;
        Bytes bytes;
    };
    // A packet identical to an earlier one is marked ", again". The erase that gets no answer
    // still has a "<" event with no bytes.
    const std::vector<Expected> expected = {
        {"-", "open 57600 baud, read timeout 1 ms", {}},
        {"port select", ">", select},
        {"port select", ">", zero},
        {"port select", "purge", {}},
        {"handshake 3A", ">", handshake},
        {"handshake 3A", "<", {0xAB}},
        {"block 0", ">", block0},
        {"block 0", "<", {0xE0}},
        {"block 1", ">", block1},
        {"block 1", "<", {0xE1}},
        {"block 0, again", ">", block0},
        {"block 0, again", "<", {0xE0}},
        {"block 1, again", ">", block1},
        {"block 1, again", "<", {0xE0}},
        {"block 0", ">", otherBlock0},
        {"block 0", "<", {0xE0}},
        {"erase 3D", ">", erase},
        {"erase 3D", "<", {}},
        {"erase 3D", "close", {}},
    };
    ASSERT_EQ(events.size(), expected.size());
    // Each event's time must be a clock time with milliseconds, HH:MM:SS.mmm.
    const std::regex time("[0-2][0-9]:[0-5][0-9]:[0-5][0-9]\\.[0-9]{3}");
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].port, "COM7");
        EXPECT_EQ(events[i].request, expected[i].request);
        EXPECT_EQ(events[i].what, expected[i].what);
        EXPECT_EQ(events[i].bytes, expected[i].bytes);
        EXPECT_TRUE(std::regex_match(events[i].time, time)) << events[i].time;
        EXPECT_GE(events[i].sinceMs, 0.0);
    }
    // The port select is printable, so its event also carries the text between bars.
    EXPECT_EQ(events[1].note, "|S***{TX 9}z|");
    // A packet's bytes go on in lines of 16, each byte under the one 16 before it.
    std::istringstream lines(ReadAll(path));
    size_t firstByte = std::string::npos;
    int continuations = 0;
    // Comment lines start with '#'. An event line sets the column where its sent bytes begin, just
    // after "  > ". Continuation lines start with a space and must begin at that column. Events
    // without "  > " reset the column, so a continuation under them fails.
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] != ' ') {
            const size_t sent = line.find("  > ");
            firstByte = sent == std::string::npos ? std::string::npos : sent + 4;
            continue;
        }
        ASSERT_NE(firstByte, std::string::npos) << line;
        EXPECT_EQ(line.find_first_not_of(' '), firstByte) << line;
        ++continuations;
    }
    // A 260-byte packet is 16 lines of 16 plus 4 bytes. That is a first line of 16 bytes and 16
    // continuation lines, 5 × 16 = 80 in all.
    EXPECT_EQ(continuations, 5 * 16); // 16 continuation lines of each of the five 260-byte packets
    // Event 17 is the erase's empty "<" line, which sums up the five reads that got nothing.
    EXPECT_NE(events[17].note.find("nothing: 5 empty reads"), std::string::npos) << events[17].note;
}

// Each operation is the real link's own: a receive purge stays one (a packet before it may still
// be going out), the read timeout reaches the device, and a port the real link found gone is gone.
TEST_F(WireTraceTest, PassesEveryOperationOnToTheRealLinkAsItIs)
{
    CTracingLink link(device, file);
    ASSERT_EQ(link.Open("COM7", 57600, 1), 1);
    // A receive purge and a full purge are counted separately on the device. Each must stay the
    // kind the caller asked for.
    EXPECT_EQ(link.PurgeReceived(), 1);
    EXPECT_EQ(device.receivePurges, 1);
    EXPECT_EQ(device.purges, 0);
    EXPECT_EQ(link.Purge(), 1);
    EXPECT_EQ(device.purges, 1);
    EXPECT_EQ(device.receivePurges, 1);
    EXPECT_EQ(link.SetTimeouts(25), 1);
    EXPECT_EQ(device.GetTimeout(), 25);
    EXPECT_EQ(link.GetTimeout(), 25);
    EXPECT_FALSE(link.Gone());
    // Gone() reads the inner link's state each time. The failed write below returns 0 and leaves
    // it gone.
    device.lineGone = true; // the adapter is pulled
    EXPECT_TRUE(link.Gone());
    const uint8_t byte = 0x3A;
    EXPECT_EQ(link.Write(&byte, 1), 0);
    EXPECT_TRUE(link.Gone());
}

TEST_F(WireTraceTest, AFailedOpenKeepsTheRealLinksReasonAndIsRecorded)
{
    // A port whose Open always fails and leaves EBUSY as its reason. The tracing link must report
    // the same errno and still log the attempt.
    class BusyPort : public CSerialPort {
    public:
        int Open(const std::string&, int, int) override
        {
            m_lastOpenErrno = EBUSY;
            return 0;
        }
    } busy;
    CTracingLink link(busy, file);
    EXPECT_EQ(link.Open("COM3", 57600, 1), 0);
    EXPECT_EQ(link.LastOpenErrno(), EBUSY);
    const std::vector<tracefile::Event> events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].port, "COM3");
    // rfind at position 0 tests for a prefix: the reason text after it may vary.
    EXPECT_EQ(events[0].what.rfind("open 57600 baud failed: ", 0), 0u) << events[0].what;
}

// The ports of a parallel upload share one file: every line stays whole and in its port's order.
TEST_F(WireTraceTest, LinksOnSeveralThreadsShareOneFileLineByLine)
{
    constexpr int kWrites = 300;
    // Each thread has its own clock and device but writes into the shared file. Interleaved lines
    // must still parse whole, checked in Events.
    auto run = [this](const std::string& port) {
        VirtualClock ownClock;
        FakeDevice own(ownClock);
        CTracingLink link(own, file);
        link.Open(port, 57600, 1);
        for (int i = 0; i < kWrites; ++i) {
            const Bytes packet = BlockPacket(0x1F, i, static_cast<uint8_t>(i));
            link.Write(packet.data(), 260);
        }
    };
    std::thread a(run, "COM1"), b(run, "COM2");
    a.join();
    b.join();
    std::map<std::string, int> next;
    for (const tracefile::Event& e : Events()) {
        if (e.what != ">")
            continue;
        ASSERT_EQ(e.bytes.size(), 260u) << e.port << " " << e.request;
        // The block number comes back from header bytes 1 and 2. `next` starts at 0 per port, so
        // each port's packets must appear in the order they were written.
        const int block = (e.bytes[1] << 8) | e.bytes[2];
        EXPECT_EQ(block, next[e.port]++);
        EXPECT_EQ(e.request, "block " + std::to_string(block));
    }
    EXPECT_EQ(next["COM1"], kWrites);
    EXPECT_EQ(next["COM2"], kWrites);
}

TEST(WireTraceFileTest, AFileThatCannotBeWrittenSaysWhy)
{
    scratch::Folder folder{"skymont-trace"};
    WireTraceFile file;
    std::string error;
    // The folder under the scratch folder does not exist, so Open fails. It must leave the file
    // closed with a reason in `error`.
    EXPECT_FALSE(file.Open(folder / "no-such-folder/wire.txt", "test", error));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(error.empty());
}

} // namespace
