#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Roads.h"

// A fixed number of plans per road, drawn from a seed. A plan whose run breaks the oracle fails
// the test with its seed and its bytes; replay one plan with
//   SKYMONT_ROADS_PLAN=<hex> build/bin/test_roads --gtest_filter='UploadRoads*'
// or write the bytes to a file and give it to build-fuzz/bin/fuzz_upload_roads. Another seed:
// SKYMONT_ROADS_SEED=<n>; more plans: SKYMONT_ROADS_PLANS=<n>.

namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    return text && *text ? std::strtoull(text, nullptr, 0) : fallback;
}

std::vector<uint8_t> FromHex(const std::string& text)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

class UploadRoads : public testing::TestWithParam<roads::Road> {};

TEST_P(UploadRoads, NoPlanEndsInAFalseSuccessAFalseFailureOrPastItsBound)
{
    const roads::Road road = GetParam();
    if (const char* replay = std::getenv("SKYMONT_ROADS_PLAN")) {
        const std::vector<uint8_t> bytes = FromHex(replay);
        const roads::Plan plan = roads::Decode(bytes.data(), bytes.size());
        if (plan.road != road)
            GTEST_SKIP() << "the plan is for " << roads::RoadName(plan.road);
        const roads::Verdict v = roads::Run(plan);
        std::printf("%s\n  -> %s, result %d, %u ms of %u ms %s\n", roads::Describe(plan).c_str(),
                    roads::OutcomeName(v.outcome), v.result, v.elapsedMs, v.boundMs, v.what.c_str());
        EXPECT_NE(v.outcome, roads::Outcome::Finding) << v.what;
        return;
    }
    const uint64_t seed = EnvNumber("SKYMONT_ROADS_SEED", 22);
    const uint64_t count = EnvNumber("SKYMONT_ROADS_PLANS", 400);
    int successes = 0, failures = 0, limits = 0;
    for (uint64_t n = 0; n < count; ++n) {
        const roads::Plan plan = roads::Draw(road, seed * 1000003 + n);
        const roads::Verdict v = roads::Run(plan);
        (v.success ? successes : failures) += 1;
        limits += v.outcome == roads::Outcome::ProtocolLimit;
        ASSERT_NE(v.outcome, roads::Outcome::Finding)
            << "seed " << seed << ", plan " << n << ": " << v.what << "\n  " << roads::Describe(plan)
            << "\n  replay: SKYMONT_ROADS_PLAN=" << roads::Hex(roads::Encode(plan));
    }
    // The draw must reach both ends of the road, or the campaign proves little.
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 0);
    RecordProperty("protocol_limits", limits);
}

INSTANTIATE_TEST_SUITE_P(EveryRoad, UploadRoads,
                         testing::Values(roads::Road::R7Transfer, roads::Road::R7XTransfer, roads::Road::AntJTransfer,
                                         roads::Road::AntLTransfer, roads::Road::RoutedTransfer,
                                         roads::Road::R7XProbe, roads::Road::AntLProbe, roads::Road::Handshake,
                                         roads::Road::WakeUp, roads::Road::Identify, roads::Road::Library,
                                         roads::Road::Execute, roads::Road::Console),
                         [](const testing::TestParamInfo<roads::Road>& info) {
                             std::string name = roads::RoadName(info.param);
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
