#pragma once
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// The ports of one run that must stop together where a person's hands are needed: the cable moved
// to the other ACU port. A port that comes to a cable move waits until every port still running has
// come to it too (or ended its run); then the question is asked once, by one of them, for all the
// ports waiting, and each gets its answer. Nothing is sent to a port's next processor before then.
// Ports whose run ended (written, failed or stopped) are not waited for and not asked about.
class RunBarrier {
public:
    // `ports`: the names of the run's ports ("COM7", "COM8"), by index.
    explicit RunBarrier(std::vector<std::string> ports);
    RunBarrier(const RunBarrier&) = delete;
    RunBarrier& operator=(const RunBarrier&) = delete;

    // Port `index` has finished its steps before a cable move. Blocks until every port still in
    // the run is here or has left; one of them then calls `ask` with the names of the ports
    // waiting ("COM7, COM8") and every waiting port returns its answer.
    bool AwaitMove(size_t index, const std::function<bool(const std::string& ports)>& ask);
    // Port `index` ended its run: the others no longer wait for it.
    void Leave(size_t index);

private:
    enum class State { Running, Waiting, Left };
    bool AllHere() const; // under m_mutex: every port that has not left is waiting

    std::vector<std::string> m_names;
    std::vector<State> m_states;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned m_round = 0;  // counts the questions answered
    bool m_asking = false; // one port is asking for this round
    bool m_answer = false;
};
