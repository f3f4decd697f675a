// The cable question of a run on several ports: asked once, when every port still running has come
// to it, for those ports alone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "console/RunBarrier.h"

namespace {

TEST(RunBarrier, AsksOnceWhenEveryPortStillRunningHasComeAndNamesThem)
{
    RunBarrier barrier({"COM7", "COM8", "COM9"});
    std::atomic<int> asked{0};
    std::string named;
    auto ask = [&](const std::string& ports) {
        ++asked;
        named = ports;
        return true;
    };
    // COM9's run ends (a failure) before the move; COM7 comes at once, COM8 later.
    barrier.Leave(2);
    bool answers[2] = {};
    std::thread first([&] { answers[0] = barrier.AwaitMove(0, ask); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(asked, 0) << "asked before COM8 had finished its steps";
    std::thread second([&] { answers[1] = barrier.AwaitMove(1, ask); });
    first.join();
    second.join();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(named, "COM7, COM8");
    EXPECT_TRUE(answers[0] && answers[1]);
}

TEST(RunBarrier, APortThatLeavesWhileOthersWaitReleasesThemAndACancelReachesAll)
{
    RunBarrier barrier({"COM7", "COM8"});
    std::string named;
    bool answer = true;
    std::thread waiting([&] { answer = barrier.AwaitMove(0, [&](const std::string& ports) {
                                  named = ports;
                                  return false;
                              }); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    barrier.Leave(1); // COM8's adapter was pulled
    waiting.join();
    EXPECT_FALSE(answer);
    EXPECT_EQ(named, "COM7");
}

} // namespace
