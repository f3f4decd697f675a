#include "Exhaustive.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Every plan of a bounded class, tried: for every road and setting, the plan without a fault,
// every plan with one faulty request (each request the road makes x each step class), and with
// faults = 2 every plan with two (each later request the road makes after the first fault x each
// class). Requests past the faults are answered at once. Plans are independent, so the settings
// are shared out among worker threads.

namespace roads {

namespace {

constexpr size_t kFindingsShown = 20; // per road; the count says how many there were

struct Tally {
    uint64_t plans = 0, held = 0, limits = 0, findings = 0;
    double cpuSeconds = 0;
    std::map<std::string, uint64_t> limitClasses;
    std::vector<std::string> findingLines;

    void Add(const Plan& plan, const Verdict& v)
    {
        ++plans;
        switch (v.outcome) {
        case Outcome::Held: ++held; break;
        case Outcome::ProtocolLimit:
            ++limits;
            ++limitClasses[v.limitClass.empty() ? v.what : v.limitClass];
            break;
        case Outcome::Finding:
            ++findings;
            if (findingLines.size() < kFindingsShown)
                findingLines.push_back("FINDING " + Describe(plan) + "\n  -> " + v.what +
                                       "\n  replay: SKYMONT_ROADS_PLAN=" + Hex(Encode(plan)) + " test_roads");
            break;
        }
    }
    void Merge(const Tally& o)
    {
        plans += o.plans;
        held += o.held;
        limits += o.limits;
        findings += o.findings;
        cpuSeconds += o.cpuSeconds;
        for (const auto& [name, count] : o.limitClasses)
            limitClasses[name] += count;
        for (const std::string& line : o.findingLines)
            if (findingLines.size() < kFindingsShown)
                findingLines.push_back(line);
    }
};

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A plan of the setting with the given faults at the given requests, answered at once elsewhere.
Plan WithFaults(const Plan& setting, std::initializer_list<std::pair<size_t, Step>> faults)
{
    Plan plan = setting;
    for (const auto& [at, step] : faults) {
        if (plan.steps.size() <= at)
            plan.steps.resize(at + 1);
        plan.steps[at] = step;
    }
    return plan;
}

void Enumerate(const Plan& setting, int faults, Tally& tally)
{
    const double start = ThreadCpuSeconds();
    const std::vector<StepClass>& classes = FaultClasses();
    const Verdict clean = Run(setting);
    tally.Add(setting, clean);
    for (const Plan& engineer : EngineerFaults(setting, clean.requests))
        tally.Add(engineer, Run(engineer));
    // The largest image's 515 requests: one fault at a time, around block 256.
    const bool largest = setting.size == kLargestImage;
    const size_t from = largest ? kLargestFaultsFrom : 0;
    const size_t to = largest ? std::min<size_t>(kLargestFaultsTo, clean.requests) : clean.requests;
    for (size_t first = from; first < to && faults >= 1; ++first)
        for (const StepClass& c1 : classes) {
            const Plan one = WithFaults(setting, {{first, c1.Representative()}});
            const Verdict v1 = Run(one);
            tally.Add(one, v1);
            if (faults < 2 || largest)
                continue;
            for (size_t second = first + 1; second < v1.requests; ++second)
                for (const StepClass& c2 : classes) {
                    const Plan two = WithFaults(setting, {{first, c1.Representative()}, {second, c2.Representative()}});
                    tally.Add(two, Run(two));
                }
        }
    tally.cpuSeconds += ThreadCpuSeconds() - start;
}

} // namespace

int Exhaustive(int faults, int jobs, const std::vector<Road>& roads, const std::vector<int>& variants)
{
    struct Item {
        size_t road; // index into roads
        Plan setting;
    };
    std::vector<Item> items;
    for (size_t r = 0; r < roads.size(); ++r)
        for (const Plan& setting : Settings(roads[r]))
            if (variants.empty() || std::find(variants.begin(), variants.end(), setting.variant) != variants.end())
                items.push_back({r, setting});

    // Every plan builds and drops buffers of the largest image's size (the console's slots, the
    // images): kept by the allocator instead of handed back to the system each time, the worker
    // threads do not stall each other in page faults.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    std::vector<Tally> tallies(items.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i = next++; i < items.size(); i = next++)
            Enumerate(items[i].setting, faults, tallies[i]);
    };
    const timespec wallStart = [] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return t;
    }();
    std::vector<std::thread> threads;
    for (int j = 0; j < std::max(jobs, 1); ++j)
        threads.emplace_back(worker);
    for (std::thread& t : threads)
        t.join();
    timespec wallEnd{};
    clock_gettime(CLOCK_MONOTONIC, &wallEnd);

    std::vector<Tally> perRoad(roads.size());
    std::vector<size_t> settings(roads.size());
    for (size_t i = 0; i < items.size(); ++i) {
        perRoad[items[i].road].Merge(tallies[i]);
        ++settings[items[i].road];
    }
    Tally all;
    std::printf("Every plan with up to %d faulty request%s (%zu step classes), %d worker%s\n", faults,
                faults == 1 ? "" : "s", FaultClasses().size(), jobs, jobs == 1 ? "" : "s");
    std::printf("%-16s %8s %10s %10s %8s %8s %9s\n", "road", "settings", "plans", "held", "limits", "findings",
                "CPU s");
    for (size_t r = 0; r < roads.size(); ++r) {
        const Tally& t = perRoad[r];
        std::printf("%-16s %8zu %10llu %10llu %8llu %8llu %9.1f\n", RoadName(roads[r]), settings[r],
                    static_cast<unsigned long long>(t.plans), static_cast<unsigned long long>(t.held),
                    static_cast<unsigned long long>(t.limits), static_cast<unsigned long long>(t.findings),
                    t.cpuSeconds);
        for (const auto& [name, count] : t.limitClasses)
            std::printf("    limit %-60s %llu\n", name.c_str(), static_cast<unsigned long long>(count));
        all.Merge(t);
    }
    const double wall = static_cast<double>(wallEnd.tv_sec - wallStart.tv_sec) +
                        static_cast<double>(wallEnd.tv_nsec - wallStart.tv_nsec) * 1e-9;
    std::printf("%-16s %8zu %10llu %10llu %8llu %8llu %9.1f  (%.1f s wall)\n", "all", items.size(),
                static_cast<unsigned long long>(all.plans), static_cast<unsigned long long>(all.held),
                static_cast<unsigned long long>(all.limits), static_cast<unsigned long long>(all.findings),
                all.cpuSeconds, wall);
    for (size_t r = 0; r < roads.size(); ++r)
        for (const std::string& line : perRoad[r].findingLines)
            std::printf("%s\n", line.c_str());
    if (all.findings > 0)
        std::printf("%llu finding(s); replay one with the line under it\n",
                    static_cast<unsigned long long>(all.findings));
    std::fflush(stdout);
    return all.findings == 0 ? 0 : 1;
}

int ExhaustiveMain(int argc, char** argv)
{
    int faults = 1;
    int jobs = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<Road> roads;
    std::vector<int> variants;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--exhaustive") {
            faults = 1;
        } else if (arg.rfind("--exhaustive=", 0) == 0) {
            faults = std::atoi(arg.c_str() + 13);
        } else if (arg.rfind("--jobs=", 0) == 0) {
            jobs = std::atoi(arg.c_str() + 7);
        } else if (arg.rfind("--variant=", 0) == 0) {
            variants.push_back(std::atoi(arg.c_str() + 10));
        } else if (arg.rfind("--road=", 0) == 0) {
            const std::string name = arg.substr(7);
            bool known = false;
            for (Road road : AllRoads())
                if (name == RoadName(road)) {
                    roads.push_back(road);
                    known = true;
                }
            if (!known) {
                std::fprintf(stderr, "test_roads: %s names no road\n", name.c_str());
                return 2;
            }
        } else {
            std::fprintf(stderr,
                         "usage: test_roads --exhaustive[=FAULTS] [--jobs=N] [--road=NAME]... [--variant=N]...\n"
                         "  FAULTS 1 (every one-fault plan, the default) or 2 (and every two-fault plan)\n");
            return 2;
        }
    }
    if (faults < 0 || faults > 2) {
        std::fprintf(stderr, "test_roads: --exhaustive takes 0, 1 or 2 faults\n");
        return 2;
    }
    // Every road but the package run, which is a test of its own (--road=package): each of its plans
    // is a whole console run of three processors, and it takes longest.
    if (roads.empty())
        for (Road road : AllRoads())
            if (road != Road::Package)
                roads.push_back(road);
    return Exhaustive(faults, std::max(jobs, 1), roads, variants);
}

} // namespace roads
