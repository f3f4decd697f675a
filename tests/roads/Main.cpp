#include <gtest/gtest.h>

#include <cstring>

#include "Exhaustive.h"

// test_roads runs the campaign and the kept plans as tests; with --exhaustive[=N] it runs the
// enumeration instead (tests/roads/Exhaustive.cpp).
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--exhaustive", 12) == 0)
            return roads::ExhaustiveMain(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
