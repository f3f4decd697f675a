/*
 * Simulates the device end of the ACU's serial link. Feed pushes received bytes through a small
 * state machine (idle, packet, port-select text, held handshake byte), Tick fires the hold and
 * stall timeouts, and each finished request is answered by queuing a reply byte with the time it
 * falls due. The caller drives time: it feeds bytes, calls Tick by NextDeadline, and collects
 * bytes with TakeReplies once NextReplyDue has passed. Block packets are matched to a processor of
 * the selected port by command code and checksum rules, unscrambled and stored both per code and
 * per processor. Page packets are written into the EEPROM copy. Configured faults (silence,
 * rejects, hang-up, cable in the other port, absent processors) change the answers, and answers
 * are logged as trace lines while tracing is on.
 */
#include "sim/AcuModel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/AntennaCatalogue.h"
#include "image/Scramble.h"

namespace sim {

// Fields in order: name, two commands only, checksum start value, block number in the sum, the
// 0x58 term; RulesFor picks one of these by family and bootloader generation.
const BlockRules kRulesR7{"R7", true, 0x00, false, false};
const BlockRules kRulesR7X{"R7_X", true, 0xAF, true, true};
const BlockRules kRulesAntJ{"ANT_J", false, 0x00, false, false};
const BlockRules kRulesAntL{"ANT_L", false, 0x0F, true, false};
const BlockRules kRulesRouted{"ROUTED", false, 0x0F, true, true};

// Index 0 selects the PC Port and index 1 the DN Port; StartRequest recognises either by its first
// character and Process then matches the rest character by character.
const char* const kPortSelectText[2] = {"S***{TX 9}z", "H***{SZ 4}q"};

// Family 0 gets the R7 pair and families 1 and 2 the routed rules or ANT_J; any other value,
// out-of-range ones included, falls to the default case.
const BlockRules& RulesFor(int family, bool newBootloader)
{
    switch (family) {
    case 0:
        return newBootloader ? kRulesR7X : kRulesR7;
    case 1:
    case 2:
        return newBootloader ? kRulesRouted : kRulesAntJ;
    default: // 3, 4 and 5: the X/L7/L5 families address processors by their routing code
        return newBootloader ? kRulesRouted : kRulesAntL;
    }
}

int ReceivedImage::blocks() const
{
    // Counts only blocks actually received; gaps below the highest block stay false and are not
    // counted.
    return static_cast<int>(std::count(present.begin(), present.end(), true));
}

namespace {

// Which processor an identification pair (first, second) names on each ACU port.
struct IdentEntry {
    // first and second are the high nibbles of the 0x?A and 0x?B bytes, and target is the
    // processor answered; e.g. {1, 1, 3} maps the pair 1A 1B to processor 3 on the PC Port.
    int first, second, target;
};
constexpr IdentEntry kIdentPc[] = {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {1, 1, 3}};
constexpr IdentEntry kIdentDn[] = {{0, 0, 0}, {1, 0, 1}};

std::string Hex(uint8_t b)
{
    // Two hex digits plus the terminator fit in four bytes, e.g. 0x0A gives "0A".
    char text[4];
    std::snprintf(text, sizeof text, "%02X", b);
    return text;
}

const char* PortName(int port) { return port == 0 ? "PC" : "DN"; }

// The processor codes a new bootloader's routed packets carry, by port and processor.
constexpr int kRouting[2][5] = {{0x0, 0x1, 0x2, 0x2, 0xF}, {0x1, 0x2, 0x3, 0x0, 0x0}};

// Packet layout: command at 0, block number at 1 and 2, 256 data bytes from 3, checksum at 259.
// The sum is kept in 32 bits and only its low byte is compared; e.g. ANT_L starts at 0x0F and adds
// the data and 0x58 but not the block bytes.
bool SumOk(const BlockRules& rules, const uint8_t* packet)
{
    uint32_t sum = rules.checksumStart;
    if (rules.blockNumberInSum)
        sum += packet[1] + packet[2];
    for (int i = 0; i < 256; ++i)
        sum += packet[3 + i];
    if (rules.addTerm58)
        sum += 0x58;
    return static_cast<uint8_t>(sum) == packet[3 + 256];
}

} // namespace

// The EEPROM copy starts as 32768 bytes of 0xFF with all 512 pages unused; m_rules is the family
// default, and per-processor rules are looked up again for each block packet.
AcuModel::AcuModel(AcuConfig config)
    : m_config(std::move(config)),
      m_rules(&RulesFor(m_config.family, m_config.newBootloader)),
      m_eeprom(kEepromBytes, 0xFF),
      m_pageUsed(kEepromBytes / kPageBytes, false)
{
}

void AcuModel::Feed(const uint8_t* data, size_t length, Micros now)
{
    // Timeouts from the gap before this chunk fire first, so a held handshake byte or a stalled
    // packet is settled before the new bytes are parsed against it.
    Tick(now);
    for (size_t i = 0; i < length; ++i) {
        Process(data[i], now);
        // Stall and hold deadlines count from the last byte received, not from the first byte of
        // the request.
        m_lastByte = now;
    }
}

void AcuModel::Tick(Micros now)
{
    // Re-parsing a stalled packet can leave another partial request behind that is just as old,
    // so repeat until nothing pending has run out of time.
    for (;;) {
        // The held byte is answered as a plain handshake once no identification byte followed
        // within holdUs.
        if (m_mode == Mode::Held && now - m_lastByte >= m_config.holdUs) {
            const uint8_t held = m_pending[0];
            m_pending.clear();
            m_mode = Mode::Idle;
            AnswerHandshake(held, now);
            continue;
        }
        if ((m_mode == Mode::Packet || m_mode == Mode::Text) && now - m_lastByte >= m_config.interByteUs) {
            Trace("stalled request " + Hex(m_pending[0]) + " after " + std::to_string(m_pending.size()) +
                  " bytes: dropped, the rest is parsed again");
            // The first byte is given up and the bytes after it are parsed again from Idle, so a
            // request that began inside the stalled one is still found; each pass removes at least
            // one byte, so the loop ends.
            std::vector<uint8_t> rest(m_pending.begin() + 1, m_pending.end());
            ++m_stats.ignoredBytes;
            ResyncFrom(std::move(rest), now);
            continue;
        }
        break;
    }
}

std::optional<Micros> AcuModel::NextDeadline() const
{
    // Only the three waiting modes have a deadline; an idle parser needs no Tick.
    switch (m_mode) {
    case Mode::Held:
        return m_lastByte + m_config.holdUs;
    case Mode::Packet:
    case Mode::Text:
        return m_lastByte + m_config.interByteUs;
    default:
        return std::nullopt;
    }
}

std::vector<uint8_t> AcuModel::TakeReplies(Micros now)
{
    std::vector<uint8_t> out;
    size_t n = 0;
    // Reply never schedules before m_lastDue and adds the same latency to each, so due times never
    // decrease and stopping at the first one not yet due keeps the bytes in order.
    while (n < m_replies.size() && m_replies[n].at <= now)
        out.push_back(m_replies[n++].byte);
    m_replies.erase(m_replies.begin(), m_replies.begin() + static_cast<std::ptrdiff_t>(n));
    return out;
}

std::optional<Micros> AcuModel::NextReplyDue() const
{
    if (m_replies.empty())
        return std::nullopt;
    return m_replies.front().at;
}

int AcuModel::UsedPages() const
{
    return static_cast<int>(std::count(m_pageUsed.begin(), m_pageUsed.end(), true));
}

uint16_t AcuModel::UsedPagesSum() const
{
    // Summed in 32 bits and cut to 16, so only the low 16 bits of the total are kept.
    uint32_t sum = 0;
    for (size_t page = 0; page < m_pageUsed.size(); ++page)
        if (m_pageUsed[page])
            sum += ByteSum16(m_eeprom.data() + page * kPageBytes, kPageBytes);
    return static_cast<uint16_t>(sum);
}

std::vector<std::string> AcuModel::TakeTrace()
{
    std::vector<std::string> lines;
    // Swapping hands the lines over and leaves the model's list empty for the next batch.
    lines.swap(m_traceLines);
    return lines;
}

void AcuModel::Trace(std::string line)
{
    if (m_trace)
        m_traceLines.push_back(std::move(line));
}

void AcuModel::Process(uint8_t byte, Micros now)
{
    switch (m_mode) {
    case Mode::Idle:
        StartRequest(byte, now);
        return;
    case Mode::Packet:
        m_pending.push_back(byte);
        // m_expected is either the 260-byte block packet or the 68-byte page packet, so the length
        // alone picks the handler.
        if (m_pending.size() == m_expected) {
            m_mode = Mode::Idle;
            if (m_expected == kBlockPacketBytes)
                FinishBlockPacket(now);
            else
                FinishPagePacket(now);
            // Cleared only after the handler, which reads the whole packet from m_pending.
            m_pending.clear();
        }
        return;
    case Mode::Text: {
        const size_t at = m_pending.size();
        // A byte that breaks the text is handled as a stall would be: the first byte is dropped
        // and the rest, this byte included, is parsed again.
        if (static_cast<uint8_t>(m_text[at]) != byte) {
            std::vector<uint8_t> rest(m_pending.begin() + 1, m_pending.end());
            rest.push_back(byte);
            m_stats.ignoredBytes += 1;
            ResyncFrom(std::move(rest), now);
            return;
        }
        m_pending.push_back(byte);
        if (m_pending.size() == std::strlen(m_text)) {
            // m_text always points at one of the two array entries, so comparing pointers tells
            // which port was chosen; the choice stays until the next port-select text.
            m_port = (m_text == kPortSelectText[0]) ? 0 : 1;
            ++m_stats.portSelects;
            Trace(std::string("port select: ") + PortName(m_port) + " Port");
            m_pending.clear();
            m_mode = Mode::Idle;
        }
        return;
    }
    case Mode::Held: {
        const uint8_t held = m_pending[0];
        m_pending.clear();
        m_mode = Mode::Idle;
        // A second byte with low nibble 0x0B makes an identification, e.g. 2A then 0B asks for the
        // pair (2, 0); any other byte answers the held one as a handshake and then starts a
        // request of its own.
        if ((byte & 0x0F) == 0x0B) {
            AnswerIdentification(static_cast<uint8_t>(held >> 4), static_cast<uint8_t>(byte >> 4), now);
            return;
        }
        AnswerHandshake(held, now);
        StartRequest(byte, now);
        return;
    }
    }
}

void AcuModel::StartRequest(uint8_t byte, Micros now)
{
    // Checked before the nibble dispatch below, so the first character of a port-select text
    // always starts text matching.
    if (byte == static_cast<uint8_t>(kPortSelectText[0][0]) || byte == static_cast<uint8_t>(kPortSelectText[1][0])) {
        m_text = byte == static_cast<uint8_t>(kPortSelectText[0][0]) ? kPortSelectText[0] : kPortSelectText[1];
        m_pending.assign(1, byte);
        m_mode = Mode::Text;
        return;
    }
    // Both page forms are taken here; FinishPagePacket later leaves the form the family does not
    // use unanswered.
    if (byte == 0x07 || byte == 0xA7) {
        m_pending.assign(1, byte);
        m_expected = kPagePacketBytes;
        m_mode = Mode::Packet;
        return;
    }
    // Under twoCommandsOnly rules only the listed command bytes count; other bytes with the same
    // low nibble are ignored.
    const bool r7 = m_rules->twoCommandsOnly;
    switch (byte & 0x0F) {
    case 0x0F:
        m_pending.assign(1, byte);
        m_expected = kBlockPacketBytes;
        m_mode = Mode::Packet;
        return;
    case 0x0A:
        // Either a handshake or the first byte of an identification pair: the next byte decides.
        m_pending.assign(1, byte);
        m_mode = Mode::Held;
        return;
    // Execute gets no reply; it only records the target and the current baud in the stats.
    case 0x0C: {
        if (r7 && byte != 0xAC) {
            ++m_stats.ignoredBytes;
            return;
        }
        // R7 rules always execute processor 0; otherwise the high nibble names it, e.g. 0x2C is
        // processor 2.
        const int target = r7 ? 0 : byte >> 4;
        if (!Plugged()) {
            ++m_stats.unplugged;
            Trace("execute " + Hex(byte) + " not heard: the cable is in the other port");
            return;
        }
        ++m_stats.executes;
        m_stats.executeTargets.push_back(target);
        m_stats.executeBauds.push_back(m_baud);
        Trace("execute " + Hex(byte) + " processor " + std::to_string(target) + " at " + std::to_string(m_baud) +
              " baud");
        return;
    }
    case 0x0D: {
        if (r7 && byte != 0xAD && byte != 0xBD) {
            ++m_stats.ignoredBytes;
            return;
        }
        if (!Plugged()) {
            ++m_stats.unplugged;
            Trace("erase " + Hex(byte) + " -> (no answer: the cable is in the other port)");
            return;
        }
        // Erase is answered only when the line is not silent, erase confirms are on and, outside
        // R7 rules, the processor named by the high nibble is not absent.
        if (Silent() || !m_config.eraseConfirm || (!r7 && Absent(byte >> 4))) {
            Trace("erase " + Hex(byte) + " -> (no answer)");
            return;
        }
        ++m_stats.erases;
        Trace("erase " + Hex(byte) + " -> E6");
        Reply(0xE6, 1, now);
        return;
    }
    default:
        ++m_stats.ignoredBytes;
        return;
    }
}

void AcuModel::ResyncFrom(std::vector<uint8_t> bytes, Micros now)
{
    // Mode and pending bytes are reset first so each byte is parsed from Idle, possibly starting a
    // fresh request or landing again in Held, Packet or Text.
    m_mode = Mode::Idle;
    m_pending.clear();
    for (uint8_t b : bytes)
        Process(b, now);
}

bool AcuModel::Reachable(int target) const
{
    // Also rejects -1, which IdentifiedProcessor returns when no pair matched.
    return target >= 0 && target < catalogue::TargetCount(m_config.family, m_port);
}

bool AcuModel::Absent(int processor) const
{
    // Matches the pair (selected port, processor), so the same index can be absent on one port and
    // present on the other.
    return std::find(m_config.absentProcessors.begin(), m_config.absentProcessors.end(),
                     std::make_pair(m_port, processor)) != m_config.absentProcessors.end();
}

bool AcuModel::Plugged() const
{
    // Without a configured cable every request counts as plugged.
    return !m_config.cable || *m_config.cable == m_port;
}

int AcuModel::IdentifiedProcessor(int first, int second) const
{
    auto find = [&](const auto& table) {
        for (const IdentEntry& e : table)
            if (e.first == first && e.second == second)
                return e.target;
        return -1;
    };
    // The PC Port table has four pairs and the DN Port table two; a DN pair missing from its table
    // falls through to the J4/J7 case below.
    if (m_port == 0)
        return find(kIdentPc);
    const int target = find(kIdentDn);
    if (target >= 0)
        return target;
    // A J4/J7 ACU is found by the identification of processor 2 on either port. Its DN Port has
    // no processor 2: the gyro's bootloader answers that pair for the port, with its own
    // generation. A lone wake-up of processor 2 stays unanswered there.
    if (m_config.family == 2 && first == 2 && second == 0)
        return 0;
    return -1;
}

bool AcuModel::NewBootloaderAt(int port, int processor) const
{
    // A listed (port, processor) forces the new generation and an unlisted one follows
    // newBootloader, so the list can only add new bootloaders.
    for (const auto& [p, c] : m_config.newProcessors)
        if (p == port && c == processor)
            return true;
    return m_config.newBootloader;
}

bool AcuModel::TakesCode(int processor, int code) const
{
    // An old bootloader takes its own index; a new one its routing code, and its own index for the
    // generation probe (block 0 sent the old way, with the new checksum).
    const bool fresh = NewBootloaderAt(m_port, processor);
    // Example on port 0 with the routed rules: processor 3 takes code 2 (kRouting[0][3]) and code
    // 3, while processor 2 takes code 2 either way, so code 2 names two processors. Rules with
    // twoCommandsOnly compare the index only.
    return RulesFor(m_config.family, fresh).twoCommandsOnly || !fresh
               ? processor == code
               : kRouting[m_port][processor] == code || processor == code;
}

int AcuModel::ProcessorOfPacket(int code, const uint8_t* packet, const BlockRules*& rules) const
{
    // Starts with the family default so the caller has rules to check by even when -1 comes back.
    rules = m_rules;
    // One code can stand for two processors (a new bootloader's routing code is another's own
    // index): the processor the tool has just been talking to is the one it means.
    if (m_addressed && m_addressed->first == m_port && TakesCode(m_addressed->second, code)) {
        rules = &RulesFor(m_config.family, NewBootloaderAt(m_port, m_addressed->second));
        return m_addressed->second;
    }
    // Otherwise the lowest index whose code and checksum both fit wins; failing that, the lowest
    // whose code fits is returned with its rules, and the caller's checksum check then fails with
    // them.
    int fallback = -1;
    for (int config = 0; config < catalogue::TargetCount(m_config.family, m_port); ++config) {
        const BlockRules& own = RulesFor(m_config.family, NewBootloaderAt(m_port, config));
        if (!TakesCode(config, code))
            continue;
        if (SumOk(own, packet)) {
            rules = &own;
            return config;
        }
        if (fallback < 0) {
            fallback = config;
            rules = &own;
        }
    }
    return fallback;
}

std::vector<int> AcuModel::TakersOfPacket(int code, const uint8_t* packet) const
{
    std::vector<int> takers;
    // Unlike ProcessorOfPacket, ignores the addressed processor and lists every index whose code
    // and checksum fit.
    for (int config = 0; config < catalogue::TargetCount(m_config.family, m_port); ++config)
        if (TakesCode(config, code) && SumOk(RulesFor(m_config.family, NewBootloaderAt(m_port, config)), packet))
            takers.push_back(config);
    return takers;
}

bool AcuModel::Silent() const
{
    // silentAfter -1 never silences; e.g. 3 silences from the fourth data packet on, probes not
    // counted.
    return m_config.silentAfter >= 0 && m_dataPackets >= m_config.silentAfter;
}

uint8_t AcuModel::TakeFault(std::vector<RejectFault>& faults, int number)
{
    // The first entry for this number with times left is used up by one; 0 comes back when none
    // applies, and callers read 0 as no fault.
    for (RejectFault& fault : faults)
        if (fault.number == number && fault.times > 0) {
            --fault.times;
            return fault.reply;
        }
    return 0;
}

void AcuModel::Reply(uint8_t byte, int requestLength, Micros now)
{
    // Each reply is due no earlier than the one before. With pacing at 57600 baud, a 260-byte
    // block packet adds 261 × 11 = 2871 bits, 2871 × 1000000 / 57600 = 49843 µs; a one-byte
    // request adds 22 bits, 381 µs.
    Micros at = std::max(now, m_lastDue);
    if (m_config.pace) {
        // 11 bits a byte on the wire: start, 8 data bits, two stop bits.
        const int64_t bits = static_cast<int64_t>(requestLength + 1) * 11;
        at += bits * 1000000 / m_baud;
    }
    m_lastDue = at;
    // The adapter's hold comes after the line: it delays each reply, not the line's next byte.
    m_replies.push_back({at + m_config.adapterLatencyUs, byte});
}

void AcuModel::AnswerHandshake(uint8_t request, Micros now)
{
    int target;
    // Under R7 rules only 0xAA (processor 0) and 0xCA (processor 1) are handshakes; otherwise the
    // high nibble names the processor, e.g. 0x3A is processor 3.
    if (m_rules->twoCommandsOnly) {
        if (request != 0xAA && request != 0xCA) {
            ++m_stats.ignoredBytes;
            return;
        }
        target = request == 0xAA ? 0 : 1;
    } else {
        target = request >> 4;
    }
    if (!Plugged()) {
        ++m_stats.unplugged;
        Trace("handshake " + Hex(request) + " -> (no answer: the cable is in the other port)");
        return;
    }
    // Checked before Reachable, so this answer comes even where the DN Port has no processor 2,
    // and it leaves m_addressed as it was.
    if (m_port == 1 && target == 2 && m_config.dnAnswersWake2 && !Silent()) {
        // The fault: a wake-up of processor 2 answered on the DN Port, as if through the PC Port.
        ++m_stats.handshakes;
        Trace("handshake " + Hex(request) + " -> AB (processor 2 answers on the DN Port)");
        Reply(0xAB, 1, now);
        return;
    }
    if (!Reachable(target) || Silent() || Absent(target)) {
        Trace("handshake " + Hex(request) + " -> (no answer)");
        return;
    }
    ++m_stats.handshakes;
    // Remembered so that a block packet whose code names two processors goes to this one
    // (ProcessorOfPacket).
    m_addressed = std::make_pair(m_port, target);
    Trace("handshake " + Hex(request) + " -> AB");
    Reply(0xAB, 1, now);
}

void AcuModel::AnswerIdentification(uint8_t first, uint8_t second, Micros now)
{
    const int target = IdentifiedProcessor(first, second);
    const std::string request = "identify " + Hex(static_cast<uint8_t>(first << 4 | 0x0A)) + " " +
                                Hex(static_cast<uint8_t>(second << 4 | 0x0B));
    if (!Plugged()) {
        ++m_stats.unplugged;
        Trace(request + " -> (no answer: the cable is in the other port)");
        return;
    }
    if (!Reachable(target) || Silent() || Absent(target)) {
        Trace(request + " -> (no answer)");
        return;
    }
    // The answer tells the generation: 0xBB for a new bootloader, 0xAB for an old one; paced as a
    // two-byte request.
    const uint8_t answer = NewBootloaderAt(m_port, target) ? 0xBB : 0xAB;
    m_addressed = std::make_pair(m_port, target);
    ++m_stats.identifications;
    Trace(request + " -> " + Hex(answer));
    Reply(answer, 2, now);
}

void AcuModel::FinishBlockPacket(Micros now)
{
    const uint8_t command = m_pending[0];
    // Big-endian block number, e.g. bytes 01 05 give block 261.
    const int block = m_pending[1] << 8 | m_pending[2];
    const uint8_t* data = m_pending.data() + 3;
    const uint8_t checksum = m_pending[3 + 256];
    const std::string what = "block " + Hex(command) + " #" + std::to_string(block);

    if (m_rules->twoCommandsOnly && command != 0xAF && command != 0xBF) {
        ++m_stats.foreignPackets;
        Trace(what + " -> (not taken by this bootloader)");
        return;
    }
    // The code keys m_images: 0 or 1 under R7 rules, else the high nibble, e.g. 0x2F gives 2.
    const int code = m_rules->twoCommandsOnly ? (command == 0xAF ? 0 : 1) : command >> 4;
    if (!Plugged()) {
        ++m_stats.unplugged;
        Trace(what + " -> (no answer: the cable is in the other port)");
        return;
    }
    // A packet that two processors of the port would both take writes into both on a real ACU,
    // whichever one the tool meant.
    const std::vector<int> takers = TakersOfPacket(code, m_pending.data());
    // Only traced and counted; the data still goes once under the code and once to the chosen
    // processor.
    if (takers.size() > 1) {
        ++m_stats.sharedPackets;
        std::string names;
        for (int t : takers)
            names += std::string(names.empty() ? "" : " and ") + PortName(m_port) + ":" + std::to_string(t);
        Trace(what + " could be taken by " + names);
    }

    // Which processor's bootloader the packet is for, and so which rules check it.
    const BlockRules* rules = m_rules;
    const int processor = ProcessorOfPacket(code, m_pending.data(), rules);
    // A -1 from ProcessorOfPacket skips the absence check, and the data then goes only into
    // m_images.
    if (processor >= 0 && Absent(processor)) {
        Trace(what + " -> (no answer: processor " + std::to_string(processor) + " is absent)");
        return;
    }
    (void)checksum;
    bool allFF = true;
    for (int i = 0; i < 256; ++i)
        allFF = allFF && data[i] == 0xFF;
    const bool sumOk = SumOk(*rules, m_pending.data());
    // A block 0 of all 0xFF is a probe: exempt from the drop and reject faults, and counted
    // neither toward silentAfter nor in blockPackets.
    const bool probe = block == 0 && allFF;

    // The drop fault counts accepted non-probe blocks; the packet past the limit gets no reply and
    // raises HangUpRequested.
    if (!probe && m_config.dropAfterBlocks >= 0 && m_stats.blockPackets >= m_config.dropAfterBlocks) {
        Trace(what + " -> line hung up");
        m_hangUp = true;
        return;
    }
    if (Silent()) {
        if (!probe)
            ++m_dataPackets;
        Trace(what + " -> (no answer)");
        return;
    }
    if (probe)
        ++m_stats.probes;
    else
        ++m_dataPackets;

    // Priority: bad checksum E1, block at or beyond kMaxBlocks E2, then a configured reject, else
    // E0.
    uint8_t reply = 0xE0;
    if (!sumOk)
        reply = 0xE1;
    else if (block >= kMaxBlocks)
        reply = 0xE2;
    else if (!probe) {
        if (uint8_t fault = TakeFault(m_config.rejectBlocks, block))
            reply = fault;
    }

    if (reply == 0xE0) {
        const TargetKey key{m_port, code};
        auto take = [&](ReceivedImage& image) {
            if (block == 0) {
                // A transfer always starts at block 0: what the processor held before is replaced.
                image.bytes.clear();
                image.present.clear();
            }
            // The image grows to hold this block, e.g. block 3 needs 1024 bytes and four present
            // flags; blocks skipped over stay zero and not present.
            const size_t need = static_cast<size_t>(block + 1) * 256;
            if (image.bytes.size() < need) {
                image.bytes.resize(need, 0);
                image.present.resize(static_cast<size_t>(block) + 1, false);
            }
            for (int i = 0; i < 256; ++i) {
                uint8_t b = data[i];
                // Block 0 is stored as sent; later blocks have ScrambleKeyByte(block, i)
                // subtracted from each byte, wrapping modulo 256.
                if (block != 0)
                    b = static_cast<uint8_t>(b - ScrambleKeyByte(block, i));
                image.bytes[static_cast<size_t>(block) * 256 + i] = b;
            }
            image.present[static_cast<size_t>(block)] = true;
        };
        // Written twice: under the command code for Images and under the chosen processor for
        // ProcessorImages.
        take(m_images[key]);
        if (processor >= 0)
            take(m_processorImages[{m_port, processor}]);
        // LastTarget prefers the target of the last later block, so a probe afterwards does not
        // hide the real upload.
        if (block != 0)
            m_lastLaterBlockTarget = key;
        else
            m_lastBlock0Target = key;
        if (!probe)
            ++m_stats.blockPackets;
    } else {
        // Rejected packets leave both images untouched.
        ++m_stats.rejected;
    }
    Trace(what + (probe ? " (probe)" : "") + (sumOk ? "" : " bad checksum") + " -> " + Hex(reply));
    Reply(reply, kBlockPacketBytes, now);
}

void AcuModel::FinishPagePacket(Micros now)
{
    const uint8_t command = m_pending[0];
    // Family 0 expects command 0xA7 and every other family 0x07; a page packet in the other form
    // is left unanswered, even before the cable check.
    const bool r7 = m_config.family == 0;
    const uint8_t expected = r7 ? 0xA7 : 0x07;
    const int address = m_pending[1] << 8 | m_pending[2];
    const std::string what = "page " + Hex(command) + " @" + Hex(m_pending[1]) + Hex(m_pending[2]);
    if (command != expected) {
        ++m_stats.foreignPackets;
        Trace(what + " -> (not taken by this ACU)");
        return;
    }
    // The R7/R5 and J4/J7 ACUs sum the page data only; the others the whole packet before it.
    const bool dataOnly = r7 || m_config.family == 2;
    uint32_t sum = 0;
    // Layout: command at 0, address at 1 and 2, 64 data bytes from 3, checksum at 67; dataOnly
    // sums bytes 3..66, otherwise 0..66, and only the low byte is compared.
    for (int i = dataOnly ? 3 : 0; i < 67; ++i)
        sum += m_pending[static_cast<size_t>(i)];
    const bool sumOk = static_cast<uint8_t>(sum) == m_pending[67];

    if (!Plugged()) {
        ++m_stats.unplugged;
        Trace(what + " -> (no answer: the cable is in the other port)");
        return;
    }
    // Page packets count toward silentAfter whether answered or not.
    if (Silent()) {
        ++m_dataPackets;
        Trace(what + " -> (no answer)");
        return;
    }
    ++m_dataPackets;

    // Priority: bad checksum E4, misaligned or out-of-range address E5, a reject fault keyed by
    // page number, the configured pageReply, else E3; e.g. address 0x0140 is 320, page 5.
    uint8_t reply = 0xE3;
    if (!sumOk)
        reply = 0xE4;
    else if (address % kPageBytes != 0 || address + kPageBytes > kEepromBytes)
        reply = 0xE5;
    else if (uint8_t fault = TakeFault(m_config.rejectPages, address / kPageBytes))
        reply = fault;
    else if (m_config.pageReply)
        reply = *m_config.pageReply;

    // Only an E3 answer writes the page, so a pageReply other than E3 answers while leaving the
    // EEPROM unchanged.
    if (reply == 0xE3) {
        std::memcpy(m_eeprom.data() + address, m_pending.data() + 3, kPageBytes);
        m_pageUsed[static_cast<size_t>(address / kPageBytes)] = true;
        ++m_stats.pagePackets;
    } else {
        ++m_stats.pagesRejected;
    }
    Trace(what + (sumOk ? "" : " bad checksum") + " -> " + Hex(reply));
    Reply(reply, kPagePacketBytes, now);
}

} // namespace sim
