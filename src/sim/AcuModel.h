#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The device side of the ACU's serial protocols: port-select texts, bootloader handshakes,
// identification, block packets, EEPROM erase, execute and library page writes. Bytes go in with
// a timestamp, reply bytes come out with the time they are due. No I/O, no clock of its own, so
// the same model runs behind a pseudo-terminal and inside unit tests.
namespace sim {

// Time in microseconds on any monotonic scale the caller chooses.
using Micros = int64_t;

// How a bootloader checks a block packet: which command bytes it takes and how the checksum is
// formed (start value, block-number bytes, the 0x58 term).
struct BlockRules {
    const char* name;
    bool twoCommandsOnly;   // only 0xAF (processor 0) and 0xBF (processor 1)
    uint8_t checksumStart;
    bool blockNumberInSum;
    bool addTerm58;
};

// The rule sets of the bootloader generations.
extern const BlockRules kRulesR7;     // oldest: plain data sum
extern const BlockRules kRulesR7X;    // newer R7/R5 bootloader
extern const BlockRules kRulesAntJ;   // older J bootloaders
extern const BlockRules kRulesAntL;   // older L/X bootloaders
extern const BlockRules kRulesRouted; // newer bootloaders of the J, L and X families

// A fault that answers a given block (or page) number with another reply a number of times.
struct RejectFault {
    int number = 0;
    int times = 1;
    uint8_t reply = 0xE1;
};

// How long skymont-sim holds a lone handshake byte on its pseudo-terminal: not at all. The tool
// writes both bytes of an identification in one go and the terminal hands them over in one read,
// so the byte that ends a read is a handshake and is answered at once. Holding it would take the
// hold, and on a busy machine a late wake-up after it, out of the tool's short handshake window.
constexpr int64_t kTerminalHoldUs = 0;

struct AcuConfig {
    int family = 3;              // antenna type 0-5 ("R7/R5", "JN", "J4/J7", "L4", "LN", "X/L7/L5")
    bool newBootloader = false;  // identification answers 0xBB and the newer block rules apply
    // Processors (port, processor index) whose bootloader is the new one whatever newBootloader
    // says: one ACU with both generations behind it. Empty: every processor as newBootloader says.
    std::vector<std::pair<int, int>> newProcessors;
    std::vector<RejectFault> rejectBlocks;
    std::vector<RejectFault> rejectPages;
    int silentAfter = -1;        // after this many block/page packets, answer nothing (-1: never)
    int dropAfterBlocks = -1;    // hang up the line after this many accepted blocks (-1: never)
    std::optional<uint8_t> pageReply; // answer every valid page write with this byte
    bool eraseConfirm = true;    // answer erase requests with 0xE6
    bool pace = false;           // delay replies by the wire time of request and reply
    // A USB serial adapter between the ACU and the tool that holds every reply for its latency
    // timer before handing it over (a reply of a byte or two never fills the adapter's buffer, so
    // the timer has to run out): replies reach the tool this much later. 0: a plain line.
    Micros adapterLatencyUs = 0;
    Micros holdUs = 10000;       // how long a lone 0x?A waits for an identification byte
                                 // (skymont-sim uses kTerminalHoldUs)
    Micros interByteUs = 50000;  // a packet that stalls this long is dropped and re-parsed
    // Fault: the DN Port answers a lone wake-up of processor 2, as an ACU whose link still runs
    // through its PC Port does. The port check on the DN Port then keeps looking.
    bool dnAnswersWake2 = false;
    // The ACU port the USB cable is plugged into (0 PC Port, 1 DN Port): the processors answer only
    // while the port-select text has chosen that port. Empty: the cable follows the selection.
    std::optional<int> cable;
    // Processors (port, processor index) that answer nothing at all: a processor whose bootloader
    // never starts. The others answer as usual.
    std::vector<std::pair<int, int>> absentProcessors;
};

// A processor's flash image as received: whole 256-byte blocks, unscrambled.
struct ReceivedImage {
    std::vector<uint8_t> bytes;   // blocks 0..highest, unscrambled; missing blocks are zero
    std::vector<bool> present;    // per block
    int blocks() const;           // number of blocks present
};

// Identifies a processor: the ACU port it is reached through and its processor code.
struct TargetKey {
    int port = 0;   // 0 PC Port, 1 DN Port
    int code = 0;   // the command byte's high nibble (0 or 1 for 0xAF / 0xBF)
    bool operator<(const TargetKey& o) const { return port != o.port ? port < o.port : code < o.code; }
    bool operator==(const TargetKey& o) const { return port == o.port && code == o.code; }
};

struct AcuStats {
    int handshakes = 0;     // handshakes and wake-ups answered
    int identifications = 0;
    int blockPackets = 0;   // block packets answered 0xE0, probes excluded
    int probes = 0;         // block 0 packets of all-0xFF data (bootloader generation probes)
    int rejected = 0;       // block packets answered with anything but 0xE0
    int pagePackets = 0;    // page packets answered 0xE3
    int pagesRejected = 0;
    int erases = 0;
    int executes = 0;
    int portSelects = 0;
    int ignoredBytes = 0;   // bytes that began no known request
    int foreignPackets = 0; // well-formed packets this bootloader does not take (left unanswered)
    int sharedPackets = 0;  // block packets that two processors of the port would both take
    int unplugged = 0;      // requests left unanswered because the cable is in the other port
    std::vector<int> executeTargets;
    std::vector<int> executeBauds;
};

class AcuModel {
public:
    explicit AcuModel(AcuConfig config);

    // Bytes received at time now.
    void Feed(const uint8_t* data, size_t length, Micros now);
    // Lets timeouts run (held handshake byte, stalled packet). Call at NextDeadline() at the latest.
    void Tick(Micros now);
    // When Tick must run next, if anything is pending.
    std::optional<Micros> NextDeadline() const;

    // Reply bytes due by now, in order; they are removed from the queue.
    std::vector<uint8_t> TakeReplies(Micros now);
    // When the first queued reply becomes due.
    std::optional<Micros> NextReplyDue() const;

    // The line speed the other side set, for pacing and the execute record.
    void SetBaud(int baud) { m_baud = baud > 0 ? baud : 57600; }

    // The line is to be hung up (after the drop fault's blocks were acknowledged).
    bool HangUpRequested() const { return m_hangUp; }

    int SelectedPort() const { return m_port; }
    // Moves the USB cable to an ACU port (0 PC, 1 DN).
    void SetCable(int port) { m_config.cable = port; }
    std::optional<int> Cable() const { return m_config.cable; }
    const BlockRules& Rules() const { return *m_rules; }
    const std::map<TargetKey, ReceivedImage>& Images() const { return m_images; }
    // The same images by processor: (port, processor index) -> what it received. A packet is put
    // to the processor whose bootloader takes its command byte and checksum.
    const std::map<std::pair<int, int>, ReceivedImage>& ProcessorImages() const { return m_processorImages; }
    // Whether the processor's bootloader is the new one.
    bool NewBootloaderAt(int port, int processor) const;
    // The processor that last took a block other than block 0 (the last real upload), else the
    // one that last took block 0.
    std::optional<TargetKey> LastTarget() const
    {
        return m_lastLaterBlockTarget ? m_lastLaterBlockTarget : m_lastBlock0Target;
    }
    const std::vector<uint8_t>& Eeprom() const { return m_eeprom; }
    const std::vector<bool>& PageUsed() const { return m_pageUsed; }
    int UsedPages() const;
    uint16_t UsedPagesSum() const;   // ByteSum16 of the used pages, in page order
    const AcuStats& Stats() const { return m_stats; }
    // One line per request and its answer, when tracing is on.
    void SetTrace(bool on) { m_trace = on; }
    std::vector<std::string> TakeTrace();

    static constexpr int kEepromBytes = 32768;
    static constexpr int kPageBytes = 64;
    static constexpr int kBlockPacketBytes = 260;
    static constexpr int kPagePacketBytes = 68;
    static constexpr int kMaxBlocks = 514;   // blocks 0..513 fit the device's flash window

private:
    enum class Mode { Idle, Packet, Text, Held };

    void Process(uint8_t byte, Micros now);
    void StartRequest(uint8_t byte, Micros now);
    void ResyncFrom(std::vector<uint8_t> bytes, Micros now);
    void FinishBlockPacket(Micros now);
    void FinishPagePacket(Micros now);
    void AnswerHandshake(uint8_t request, Micros now);
    void AnswerIdentification(uint8_t first, uint8_t second, Micros now);
    void Reply(uint8_t byte, int requestLength, Micros now);
    bool Reachable(int target) const;
    // The cable is in the port the tool has chosen (always so without a cable).
    bool Plugged() const;
    // The processor (on the chosen port) is one of the absent ones.
    bool Absent(int processor) const;
    // The processor that answers an identification pair on the chosen port, or -1.
    int IdentifiedProcessor(int first, int second) const;
    // Every processor of the chosen port whose bootloader takes the packet (command and checksum).
    std::vector<int> TakersOfPacket(int code, const uint8_t* packet) const;
    // Whether a processor of the chosen port takes packets with this command code (checksum aside).
    bool TakesCode(int processor, int code) const;
    // The processor on the selected port that takes a block packet with this command code and
    // checksum, with the rules it checks by; -1 (and the family's rules) when none does.
    int ProcessorOfPacket(int code, const uint8_t* packet, const BlockRules*& rules) const;
    bool Silent() const;
    uint8_t TakeFault(std::vector<RejectFault>& faults, int number);
    void Trace(std::string line);

    AcuConfig m_config;
    const BlockRules* m_rules;
    int m_port = 0;
    int m_baud = 57600;
    bool m_hangUp = false;

    Mode m_mode = Mode::Idle;
    std::vector<uint8_t> m_pending;  // bytes of the request being assembled
    size_t m_expected = 0;           // its full length (packets)
    const char* m_text = nullptr;    // the port-select text being matched
    Micros m_lastByte = 0;

    struct Due {
        Micros at;
        uint8_t byte;
    };
    std::vector<Due> m_replies;
    Micros m_lastDue = 0;

    std::map<TargetKey, ReceivedImage> m_images;
    std::map<std::pair<int, int>, ReceivedImage> m_processorImages;
    std::optional<std::pair<int, int>> m_addressed; // the processor the last handshake or identification named
    std::optional<TargetKey> m_lastLaterBlockTarget; // took a block other than block 0 last
    std::optional<TargetKey> m_lastBlock0Target;
    std::vector<uint8_t> m_eeprom;
    std::vector<bool> m_pageUsed;
    AcuStats m_stats;
    int m_dataPackets = 0;      // block and page packets seen, probes excluded (for silentAfter)
    bool m_trace = false;
    std::vector<std::string> m_traceLines;
};

// The rules a family's bootloader checks: antenna type 0-5, old or new bootloader.
const BlockRules& RulesFor(int family, bool newBootloader);

// The port-select texts that choose the PC Port (0) and the DN Port (1).
extern const char* const kPortSelectText[2];

} // namespace sim
