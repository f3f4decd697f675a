/*
 * Shares one terminal among the consoles of a parallel upload. Each port's console talks to an
 * Output, which owns that port's Bar, and both forward to the board with their port index. Under
 * m_mutex the board keeps each port's percent, note and text. It writes either a block of bars
 * redrawn in place or plain "COMn:" lines. Questions go through Ask, one at a time under
 * m_askMutex; a question asked for every port is answered once and remembered by its text. While a
 * question waits for the user, the bars are not drawn.
 */
#include "cli/Parallel.h"

#include <algorithm>

#include "base/Format.h"

// One port's progress bar: the percentage of the transfer, handed to the board.
class ParallelBoard::Bar : public Progress {
public:
    // The range stays 0 to 100 until SetRange gives another.
    Bar(ParallelBoard& board, size_t index) : m_board(board), m_index(index) {}
    void SetRange(int lower, int upper) override
    {
        m_lower = lower;
        m_upper = upper;
    }
    void SetNote(const std::string& note) override { m_board.SetNote(m_index, note); }
    // The percent is (position - lower) * 100 / span in long long, clamped to 0..100; a range of
    // 0..2000 at 500 gives 25. Calls with an empty range, or with a position at or below the lower
    // end, change nothing.
    void SetPos(int position) override
    {
        const int span = m_upper - m_lower;
        if (span <= 0)
            return;
        // Back at the start means the transfer has ended: the bar keeps what it reached.
        if (position <= m_lower)
            return;
        m_board.SetPercent(m_index,
                           std::clamp(static_cast<int>(static_cast<long long>(position - m_lower) * 100 / span), 0, 100));
    }
    void Show(bool) override {}
    // A busy step shows the bar at 0 % with the step's text beside it, at once.
    void SetBusy(const std::string& step) override { m_board.ShowNow(m_index, 0, step); }
    // Shown at once with the note. The percent is worked out as in SetPos, or 0 when the range is
    // empty.
    void SetEnd(int position, const std::string& note) override
    {
        const int span = m_upper - m_lower;
        const int percent =
            span > 0 ? std::clamp(static_cast<int>(static_cast<long long>(position - m_lower) * 100 / span), 0, 100) : 0;
        m_board.ShowNow(m_index, percent, note);
    }

private:
    ParallelBoard& m_board;
    size_t m_index;
    int m_lower = 0;
    int m_upper = 100;
};

class ParallelBoard::Output : public PortOutput {
public:
    // The bar gets the same index, so its progress lands on this port's line.
    Output(ParallelBoard& board, size_t index) : m_board(board), m_index(index), m_bar(board, index) {}
    void Message(const std::string& text) override { m_board.Message(m_index, text); }
    // m_ports is empty except during a barrier's question, and only with it empty is the answer
    // remembered for other ports.
    bool Ask(const std::string& text, const char* choices, EnterKey enter) override
    {
        return m_board.Ask(text, choices, enter, m_ports);
    }
    void SetQuestionPorts(const std::string& ports) override { m_ports = ports; }
    void Line(const std::string& text) override { m_board.Line(m_index, text); }
    Progress& Bar() override { return m_bar; }

private:
    ParallelBoard& m_board;
    size_t m_index;
    ParallelBoard::Bar m_bar;
    std::string m_ports; // set while a barrier's question is asked
};

// Every port starts at percent -1 with empty texts. The outputs are made only after every port is
// in m_ports, so output i always matches port i. Each output keeps a reference to this board,
// which is why the board cannot be copied.
ParallelBoard::ParallelBoard(const std::vector<int>& comNumbers, Answering answering, bool bars)
    : m_answering(answering), m_bars(bars)
{
    for (int com : comNumbers)
        m_ports.push_back({com, -1, "", "", ""});
    for (size_t i = 0; i < m_ports.size(); ++i)
        m_outputs.push_back(std::make_unique<Output>(*this, i));
}

ParallelBoard::~ParallelBoard() { Close(); }

PortOutput& ParallelBoard::Port(size_t index) { return *m_outputs.at(index); }

// Once closed, DrawBars draws nothing more.
void ParallelBoard::Close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
}

// "\x1b[nF" moves to the start of the line n lines up and "\x1b[J" clears to the end of the
// screen. n is the port count because DrawBars writes exactly one line per port.
void ParallelBoard::EraseBars()
{
    if (!m_drawn)
        return;
    // Up to the block's first line, then clear to the end of the screen.
    std::fprintf(stdout, "\x1b[%zuF\x1b[J", m_ports.size());
    std::fflush(stdout);
    m_drawn = false;
}

// Each bar is 30 columns wide, with filled = percent * 30 / 100; 50 % gives 15 '#' and 15 '.'. A
// port with no transfer yet (-1) is drawn at 0 %, and a note takes the percent's place.
void ParallelBoard::DrawBars()
{
    if (!m_bars || m_asking || m_closed)
        return;
    EraseBars();
    constexpr int kWidth = 30;
    for (const PortState& port : m_ports) {
        const int percent = std::max(port.percent, 0);
        const int filled = percent * kWidth / 100;
        const std::string progress = port.note.empty() ? Format("%3d %%", percent) : port.note;
        std::fprintf(stdout, "COM%-3d [%s%s] %s  %s\n", port.com,
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), progress.c_str(),
                     port.text.c_str());
    }
    std::fflush(stdout);
    m_drawn = true;
}

// The block is erased before the message and redrawn after it, so the message stays above the
// bars. While a question waits, Ask has already erased the block and DrawBars does not redraw it.
void ParallelBoard::Message(size_t index, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    if (!m_asking)
        EraseBars();
    std::fprintf(stderr, "COM%d: %s\n", m_ports[index].com, text.c_str());
    std::fflush(stderr);
    DrawBars();
}

// In bar mode, CR and LF become spaces so that each port keeps one line, the count EraseBars
// relies on to move back over the block.
void ParallelBoard::Line(size_t index, const std::string& text)
{
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports[index];
    port.text = text;
    if (m_bars) {
        // Beside a bar the text stays on the bar's line.
        std::replace(port.text.begin(), port.text.end(), '\r', ' ');
        std::replace(port.text.begin(), port.text.end(), '\n', ' ');
        DrawBars();
        return;
    }
    std::fprintf(stdout, "COM%d: %s\n", port.com, text.c_str());
    std::fflush(stdout);
}

// Only stored: nothing is drawn or printed here.
void ParallelBoard::SetNote(size_t index, const std::string& note)
{
    // Drawn with the next percent (bars), or printed as the next tenth's line.
    std::lock_guard lock(m_mutex);
    m_ports[index].note = note;
}

// noteDrawn is set too, so a later SetPercent at the same percent does not redraw for this note.
void ParallelBoard::ShowNow(size_t index, int percent, const std::string& note)
{
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports[index];
    port.note = note;
    port.noteDrawn = note;
    if (m_bars) {
        port.percent = percent;
        DrawBars();
        return;
    }
    std::fprintf(stdout, "COM%d: %s\n", port.com, note.c_str());
    std::fflush(stdout);
}

// With bars, the block is redrawn only when the percent or the note has changed since the last
// drawing. In line mode, percent 37 gives tenth 3. That prints a line only if this port has not
// reached 30 yet, and stores 30, so 39 prints nothing. Anything below 10 % prints nothing.
void ParallelBoard::SetPercent(size_t index, int percent)
{
    std::lock_guard lock(m_mutex);
    PortState& port = m_ports[index];
    if (m_bars) {
        if (percent == port.percent && port.note == port.noteDrawn)
            return;
        port.noteDrawn = port.note;
        port.percent = percent;
        DrawBars();
        return;
    }
    // Lines: one at every new tenth.
    const int tenth = percent / 10;
    if (tenth == 0 || tenth * 10 <= port.percent)
        return;
    port.percent = tenth * 10;
    if (port.note.empty())
        std::fprintf(stdout, "COM%d: %d %%\n", port.com, tenth * 10);
    else
        std::fprintf(stdout, "COM%d: %s\n", port.com, port.note.c_str());
    std::fflush(stdout);
}

// Holding m_askMutex through the whole question makes a second port asking the same text wait,
// then find the remembered answer. With Answering::AllYes the question is printed but answered
// true without reading. Only Answering::Ask stops the bars while the terminal is read.
bool ParallelBoard::Ask(const std::string& text, const char* choices, EnterKey enter, const std::string& ports)
{
    std::lock_guard ask(m_askMutex);
    if (auto known = m_answers.find(text); ports.empty() && known != m_answers.end())
        return known->second;
    {
        std::lock_guard lock(m_mutex);
        EraseBars();
        std::fprintf(stderr, "%s: %s\n", ports.empty() ? "All ports" : ports.c_str(), text.c_str());
        std::fflush(stderr);
        m_asking = m_answering == Answering::Ask;
        DrawBars();
    }
    const bool answer = m_answering == Answering::AllYes || AskOnTerminal(choices, enter);
    {
        std::lock_guard lock(m_mutex);
        m_asking = false;
        DrawBars();
    }
    if (ports.empty())
        m_answers[text] = answer;
    return answer;
}
