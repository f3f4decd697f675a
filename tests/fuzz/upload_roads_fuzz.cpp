// Fuzz target: the input is a fault plan (tests/roads/Roads.h): which road, its target and image,
// and what the device does with each request. The run is judged by what the device model stored:
// never a success with a block, page, erase or answer missing, never a failure against a device
// that answered everything in time, never past the road's give-up bound. A false success that only
// an answer to an earlier request can explain is a limit of the protocol, not a failure here.
// SKYMONT_ROADS_ROAD=<name> (for example "library") keeps every input on one road.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "Roads.h"

namespace {

int PinnedRoad()
{
    const char* name = std::getenv("SKYMONT_ROADS_ROAD");
    if (!name || !*name)
        return -1;
    for (int r = 0; r < static_cast<int>(roads::Road::Count); ++r)
        if (std::strcmp(name, roads::RoadName(static_cast<roads::Road>(r))) == 0)
            return r;
    std::fprintf(stderr, "SKYMONT_ROADS_ROAD=%s names no road\n", name);
    std::exit(2);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int pinned = PinnedRoad();
    roads::Plan plan = roads::Decode(data, size);
    if (pinned >= 0)
        plan.road = static_cast<roads::Road>(pinned);
    const roads::Verdict v = roads::Run(plan);
    if (v.outcome == roads::Outcome::Finding) {
        std::fprintf(stderr, "%s\n  -> %s (result %d, %u ms, bound %u ms)\n", roads::Describe(plan).c_str(),
                     v.what.c_str(), v.result, v.elapsedMs, v.boundMs);
        FUZZ_CHECK(v.outcome != roads::Outcome::Finding);
    }
    return 0;
}
