#pragma once
// The exhaustive mode of test_roads: every plan of up to one or two faulty requests, on every road
// and setting (tests/roads/Roads.h), judged by the same oracle as the campaign.
#include <vector>

#include "Roads.h"

namespace roads {

// Runs the enumeration on `jobs` threads, prints one line per road (settings, plans, held,
// protocol limits by class, findings, CPU seconds) and every finding as a plan to replay.
// Returns 0 when nothing was found, 1 otherwise.
// Only the settings of the given variants when any are given.
int Exhaustive(int faults, int jobs, const std::vector<Road>& roads, const std::vector<int>& variants = {});

// test_roads --exhaustive[=FAULTS] [--jobs=N] [--road=NAME]...; 2 on a bad argument.
int ExhaustiveMain(int argc, char** argv);

} // namespace roads
