/*
 * Lets the ports of a run meet at a cable move under one mutex and condition variable. Each
 * arrival marks itself Waiting, and one port asks once every other port is Waiting or Left. A
 * round counter then tells the rest that the shared answer is posted.
 */
#include "console/RunBarrier.h"

#include <algorithm>

RunBarrier::RunBarrier(std::vector<std::string> ports) : m_names(std::move(ports)), m_states(m_names.size(), State::Running)
{
}

bool RunBarrier::AllHere() const
{
    return std::none_of(m_states.begin(), m_states.end(), [](State s) { return s == State::Running; });
}

bool RunBarrier::AwaitMove(size_t index, const std::function<bool(const std::string& ports)>& ask)
{
    std::unique_lock lock(m_mutex);
    const unsigned round = m_round;
    m_states.at(index) = State::Waiting;
    m_changed.notify_all();
    // A changed round means another port has asked and stored m_answer, while m_asking keeps a
    // second port from asking in the same round.
    m_changed.wait(lock, [&]() { return m_round != round || (AllHere() && !m_asking); });
    if (m_round != round)
        return m_answer;

    // The last port to come (or the first to see the last one leave) asks for all those waiting.
    m_asking = true;
    std::string names;
    for (size_t i = 0; i < m_states.size(); ++i)
        if (m_states[i] == State::Waiting)
            names += (names.empty() ? "" : ", ") + m_names[i];
    lock.unlock();
    const bool answer = ask(names);
    lock.lock();
    m_answer = answer;
    for (State& s : m_states)
        if (s == State::Waiting)
            s = State::Running;
    m_asking = false;
    ++m_round;
    m_changed.notify_all();
    return answer;
}

void RunBarrier::Leave(size_t index)
{
    std::lock_guard lock(m_mutex);
    m_states.at(index) = State::Left;
    m_changed.notify_all();
}
