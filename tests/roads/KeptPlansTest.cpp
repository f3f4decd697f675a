#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <iterator>
#include <string>

#include "Roads.h"

// Plans that once broke the oracle, and plans that show what the protocol itself cannot tell.
// Each is also kept as an input of the fuzz target (tests/fuzz/regressions/upload_roads/).

namespace {

using roads::Act;
using roads::Outcome;
using roads::Plan;
using roads::Road;

struct Kept {
    const char* name;      // the file name under tests/fuzz/regressions/upload_roads/
    Plan plan;
    Outcome outcome;
    bool success;
    int result;            // -1: not checked
    const char* limitClass = ""; // the class a protocol limit is counted under
};

void PrintTo(const Kept& kept, std::ostream* os) { *os << kept.name; }

Plan Make(Road road, uint8_t variant, uint8_t size, std::vector<roads::Step> steps)
{
    Plan plan;
    plan.road = road;
    plan.variant = variant;
    plan.size = size;
    plan.steps = std::move(steps);
    return plan;
}

std::vector<roads::Step> Repeat(roads::Step step, size_t times) { return std::vector<roads::Step>(times, step); }

const std::vector<Kept>& KeptPlans()
{
    static const std::vector<Kept> kept = {
        // Block 0 is answered twice, the second time 117 ms late; block 1's packet never goes
        // out (the write fails). The late second answer used to be taken for block 1's: written,
        // block 1 missing. Now a packet that was not written takes no answer and is sent again.
        {"write-fails-after-a-doubled-answer", Make(Road::AntJTransfer, 0, 0, {{Act::Twice, 15}, {Act::WriteError, 0}}),
         Outcome::Held, true, 0xE0},
        // The same on a library page: the first page is answered twice, the second page's write fails.
        {"page-write-fails-after-a-doubled-answer",
         Make(Road::Library, 2, 1, {{Act::Twice, 40}, {Act::WriteError, 0}}), Outcome::Held, true, 0xE3},
        // A J4/J7 library page answered with 0xE0 (a block's answer): the page upload used to end
        // with 0xE0, which the console counts as success. Now "no acknowledgement".
        {"page-answered-with-a-block-answer", Make(Road::Library, 1, 0, {{Act::WrongByte, 2}}), Outcome::Held, false,
         0xE2},
        // Every block answered with 0xE6 (an erase's answer): the transfer used to end with 0xE6,
        // "The uploaded program is successfully written." Now 0xE8 ("Unknown Error!").
        {"blocks-answered-with-an-erase-answer", Make(Road::R7XTransfer, 0, 0, Repeat({Act::WrongByte, 7}, 10)),
         Outcome::Held, false, 0xE8},
        // Block 0's answer comes 1070 ms late: after its window and the drain, but before block 0
        // is sent again. It used to wait on the line and answer the resent block 0, whose own
        // answer then answered block 1, which the device lost: written, block 1 missing. Now
        // every block packet is preceded by a purge, as every page packet is.
        {"block-answer-between-the-drain-and-the-next-packet",
         Make(Road::AntJTransfer, 0, 0, {{Act::Delay, 137}, {Act::Answer, 0}, {Act::Partial, 0}}), Outcome::Held,
         true, 0xE0},
        // A block 0 of all 0xFF (the device marks it as a probe) is stored like any other block.
        {"block0-all-ff-looks-like-a-probe",
         Make(Road::AntJTransfer, 73, 0, {{Act::Answer, 0}, {Act::Answer, 0}}), Outcome::Held, true, 0xE0},
        // Protocol limit: block 1's answer comes 1250 ms late, after its window and the drain
        // after it. Block 0 is sent again and taken (the device starts its image again), and the
        // late answer arrives while the tool waits for block 1 again, whose packet the device
        // lost. An answer byte names no block: the tool reports written, block 1 is missing.
        {"limit-block-answer-after-the-drain",
         Make(Road::R7Transfer, 0, 0, {{Act::Answer, 0}, {Act::Delay, 160}, {Act::Answer, 0}, {Act::Partial, 0}}),
         Outcome::ProtocolLimit, true, 0xE0, "answer taken for a later request: delay/after-drain"},
        // Protocol limit, library: page 1's answer comes 500 ms late (after 200 ms and the drain);
        // page 1 is sent again and answered; the late answer arrives during page 2's wait, whose
        // packet the device lost.
        {"limit-page-answer-after-the-drain",
         Make(Road::Library, 3, 2, {{Act::Answer, 0}, {Act::Delay, 160}, {Act::Answer, 0}, {Act::Partial, 0}}),
         Outcome::ProtocolLimit, true, 0xE3, "answer taken for a later request: delay/after-drain"},
        // Protocol limit: block 0 is answered twice, the second time 250 ms later, while block
        // 1's packet, which the device lost, waits for its answer. The duplicate answers it.
        {"limit-second-answer-taken-for-the-next-block",
         Make(Road::AntJTransfer, 0, 0, {{Act::Twice, 32}, {Act::Partial, 0}}), Outcome::ProtocolLimit, true, 0xE0,
         "answer taken for a later request: twice/inside-window"},
        // Protocol limit: only the first byte of an identification arrives. Alone it is a
        // handshake, and the device answers 0xAB, which is also the old bootloader's answer.
        {"limit-identification-first-byte-only", Make(Road::Identify, 1, 0, {{Act::Partial, 1}}),
         Outcome::ProtocolLimit, true, 0, "identification read as a handshake: partial, first byte only"},
    };
    return kept;
}

class KeptPlan : public testing::TestWithParam<Kept> {};

TEST_P(KeptPlan, EndsAsKept)
{
    const Kept& k = GetParam();
    const roads::Verdict v = roads::Run(k.plan);
    SCOPED_TRACE(roads::Describe(k.plan) + " -> " + v.what);
    EXPECT_EQ(roads::OutcomeName(v.outcome), std::string(roads::OutcomeName(k.outcome)));
    EXPECT_EQ(v.success, k.success);
    if (k.result >= 0) {
        EXPECT_EQ(v.result, k.result);
    }
    EXPECT_EQ(v.limitClass, k.limitClass);
}

// The kept input file holds exactly the plan of the table.
TEST_P(KeptPlan, IsKeptAsAFuzzInput)
{
    const Kept& k = GetParam();
    std::ifstream in(std::string(SKYMONT_SOURCE_DIR) + "/tests/fuzz/regressions/upload_roads/" + k.name,
                     std::ios::binary);
    ASSERT_TRUE(in) << k.name;
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(roads::Describe(roads::Decode(bytes.data(), bytes.size())), roads::Describe(k.plan));
}

INSTANTIATE_TEST_SUITE_P(UploadRoads, KeptPlan, testing::ValuesIn(KeptPlans()),
                         [](const testing::TestParamInfo<Kept>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// The road a plan encodes survives Encode and Decode, steps included.
TEST(UploadRoadPlans, EncodeAndDecodeKeepThePlan)
{
    for (const Kept& k : KeptPlans()) {
        const std::vector<uint8_t> bytes = roads::Encode(k.plan);
        EXPECT_EQ(roads::Describe(roads::Decode(bytes.data(), bytes.size())), roads::Describe(k.plan));
    }
}

} // namespace
