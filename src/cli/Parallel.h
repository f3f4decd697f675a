#pragma once
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/Terminal.h"

// The terminal shared by the consoles of a parallel upload, one per port, each on its own thread.
// Every port has one progress line: on a terminal a bar per port, redrawn in place as a block at
// the bottom (with the port's latest upload text beside it); otherwise "COM7: 10 %" lines every
// 10 %. Message boxes and dialog texts appear as "COM7: text" on standard error. A question is
// asked once, by the first port that comes to it; every port asking the same question later gets
// the same answer. A question asked for the ports waiting at a run's barrier (the cable moved to
// the other ACU port) names them and is asked afresh each time: the barrier hands its answer on.
class ParallelBoard {
public:
    ParallelBoard(const std::vector<int>& comNumbers, Answering answering, bool bars);
    ~ParallelBoard();
    ParallelBoard(const ParallelBoard&) = delete;
    ParallelBoard& operator=(const ParallelBoard&) = delete;

    // The output of the console on the index-th port.
    PortOutput& Port(size_t index);
    // Ends the block of bars, so that what follows is printed below it.
    void Close();

private:
    class Output;
    class Bar;
    friend class Output;
    friend class Bar;

    struct PortState {
        int com = 0;
        int percent = -1; // -1: no transfer yet
        std::string text; // the latest upload or command line
        std::string note; // the latest progress note of the upload; empty: the percent alone
        std::string noteDrawn; // the note the bars show
    };

    void Message(size_t index, const std::string& text);
    // `ports`: the ports a barrier's question is asked for; empty for a question of every port.
    bool Ask(const std::string& text, const char* choices, EnterKey enter, const std::string& ports);
    void Line(size_t index, const std::string& text);
    void SetPercent(size_t index, int percent);
    void SetNote(size_t index, const std::string& note);
    // A step before the transfer or the upload's end: the bar at `percent` with `note` beside it,
    // or `note` as a line, whatever was shown before.
    void ShowNow(size_t index, int percent, const std::string& note);
    // Under m_mutex: remove / draw the bar block.
    void EraseBars();
    void DrawBars();

    const Answering m_answering;
    const bool m_bars;
    std::vector<PortState> m_ports;
    std::vector<std::unique_ptr<Output>> m_outputs;
    std::mutex m_mutex;      // the terminal and m_ports
    bool m_drawn = false;    // the bar block is on the screen
    bool m_asking = false;   // a question waits for its answer: the bars stay still
    bool m_closed = false;
    std::mutex m_askMutex;   // one question at a time, and the answers given
    std::map<std::string, bool> m_answers;
};
