/*
 * Connects the console to a terminal. An interrupt flag stops waits on the first Ctrl-C.
 * TerminalPrompt shows boxes on stderr and reads answers from stdin, or hands them to a PortOutput
 * when the prompt has one. TerminalProgress draws a one-line bar or prints a line every tenth.
 * TerminalView routes dialogs, the port check and upload texts to the prompt's output or to its
 * own progress. Texts from boxes and dialogs go through Safe before they reach the terminal.
 */
#include "cli/Terminal.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <iostream>

#include "base/Format.h"
#include "console/FileKind.h"
#include "history/HistoryReport.h"

namespace {

// Written only by the handler and never reset here, so once set every later Interrupted() call is
// true.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

// A message for the terminal: the words of a box or dialog may hold a file's name or a package's
// words, whose control characters must not act on the terminal.
std::string Safe(const std::string& text) { return TerminalText(text, LineEnds::Kept); }

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool Interrupted() { return g_interrupted != 0; }

// SA_RESETHAND puts back the default action after the first delivery, so a second Ctrl-C ends the
// process.
void InstallInterruptHandler()
{
    // The first Ctrl-C ends the waits (and cancels the port check) cleanly; a second one, or one
    // during a transfer that does not look, ends the program the usual way.
#ifdef _WIN32
    // Windows' C library puts the default action back before calling the handler.
    std::signal(SIGINT, OnInterrupt);
#else
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
#endif
}

// ---------------------------------------------------------------------------------------------

PromptAnswer TerminalPrompt::Show(const std::string& text, const std::string& /*title*/, PromptIcon,
                                  PromptButtons buttons)
{
    // The box's text exactly as the window shows it, on a line of its own; its title (the
    // program's own, "Caution", "ERROR") adds nothing a terminal reader needs.
    m_transcript.push_back(text);
    // With a port's output, every box goes to the shared board. An OK box is only reported and
    // does not wait. Any button value outside the three cases gives Cancel.
    if (m_output) {
        switch (buttons) {
        case PromptButtons::Ok:
            m_output->Message(Safe(text));
            return PromptAnswer::Ok;
        case PromptButtons::OkCancel:
            return m_output->Ask(Safe(text), "OK/Cancel") ? PromptAnswer::Ok : PromptAnswer::Cancel;
        case PromptButtons::YesNo:
            return m_output->Ask(Safe(text), "Yes/No") ? PromptAnswer::Yes : PromptAnswer::No;
        }
        return PromptAnswer::Cancel;
    }
    WriteText(stderr, Safe(text) + "\n");
    return AnswerOnTerminal(buttons);
}

// The detail is printed only in a single-console run; with an output, or an empty detail, this
// falls back to Show.
PromptAnswer TerminalPrompt::ShowWithDetail(const std::string& text, const std::string& detail,
                                            const std::string& title, PromptIcon icon, PromptButtons buttons)
{
    if (m_output || detail.empty())
        return Show(text, title, icon, buttons);
    m_transcript.push_back(text);
    WriteText(stderr, Safe(text) + "\n" + Safe(detail) + "\n");
    return AnswerOnTerminal(buttons);
}

PromptAnswer TerminalPrompt::AnswerOnTerminal(PromptButtons buttons)
{
    switch (buttons) {
    case PromptButtons::Ok:
        return PromptAnswer::Ok;
    case PromptButtons::OkCancel:
        return Confirm("OK/Cancel") ? PromptAnswer::Ok : PromptAnswer::Cancel;
    case PromptButtons::YesNo:
        return Confirm("Yes/No") ? PromptAnswer::Yes : PromptAnswer::No;
    }
    return PromptAnswer::Cancel;
}

// With Answering::AllYes every question is answered yes without reading the terminal.
bool TerminalPrompt::Confirm(const char* choices, EnterKey enter)
{
    if (m_answering == Answering::AllYes)
        return true;
    return AskOnTerminal(choices, enter);
}

bool AskOnTerminal(const char* choices, EnterKey enter)
{
    return AskOnTerminal(choices, TerminalAnswerKeys(), enter, std::cin);
}

// Asks until a line counts as an answer. End of input or a Ctrl-C counts as Cancel, so a closed
// stdin never loops.
bool AskOnTerminal(const char* choices, AnswerKeys keys, EnterKey enter, std::istream& in)
{
    for (;;) {
        WriteText(stderr, QuestionText(choices, keys, enter));
        std::string line;
        if (Interrupted() || !std::getline(in, line)) {
            WriteText(stderr, "\n");
            return false; // no answer is Cancel
        }
        if (LineAnswers(line, keys, enter))
            return AnswerIsYes(line, choices, keys);
    }
}

// "OK/Cancel" with letter keys and Enter as the default gives "OK/Cancel? (o = OK, c = Cancel,
// Enter = OK) ". With word keys only "OK/Cancel? " is printed.
std::string QuestionText(const char* choices, AnswerKeys keys, EnterKey enter)
{
    const std::string question = std::string(choices) + "? ";
    if (keys == AnswerKeys::Words)
        return question;
    // "OK/Cancel" -> "o = OK, c = Cancel"; the first button is the one Enter gives.
    const std::string all(choices);
    const std::string yes = all.substr(0, all.find('/'));
    const std::string no = all.substr(all.find('/') + 1);
    return question + "(" + Lower(yes.substr(0, 1)) + " = " + yes + ", " + Lower(no.substr(0, 1)) + " = " + no +
           (enter == EnterKey::DefaultButton ? ", Enter = " + yes : std::string()) + ") ";
}

namespace {

// Strips spaces, tabs and CR at both ends; a line of nothing else gives an empty string.
std::string Trimmed(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t\r");
    const auto last = line.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

} // namespace

// A blank line counts only with word keys or when Enter gives the default button; otherwise the
// question is asked again.
bool LineAnswers(const std::string& line, AnswerKeys keys, EnterKey enter)
{
    return keys == AnswerKeys::Words || enter == EnterKey::DefaultButton || !Trimmed(line).empty();
}

// Word keys take "ok", "y" or "yes" as yes and anything else as no. Letter keys for "OK/Cancel"
// take "", "o" or "ok" as yes, and "c" or any other word as no. The empty case is reached only
// when Enter gives the default button.
bool AnswerIsYes(const std::string& line, const char* choices, AnswerKeys keys)
{
    const std::string word = Trimmed(Lower(line));
    if (keys == AnswerKeys::Words)
        return word == "ok" || word == "y" || word == "yes";
    const std::string all = Lower(choices);
    const std::string yes = all.substr(0, all.find('/'));
    return word.empty() || word == yes || word == yes.substr(0, 1);
}

// The bell is written only when stderr is a terminal.
void TerminalPrompt::Beep()
{
    if (::isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

// Any file dialog gets the command's own file, whatever its caption; with no file the choice is
// cancelled.
std::optional<std::string> TerminalPrompt::ChooseFile(const std::string&)
{
    if (m_file.empty())
        return std::nullopt;
    return m_file;
}

// ---------------------------------------------------------------------------------------------

void TerminalProgress::SetRange(int lower, int upper)
{
    // The bar takes the place of the step drawn before it.
    if (!m_busy)
        Finish();
    // The note is cleared and marked shown, so the first SetPos draws because m_shown is -1, not
    // because of the note.
    m_busy = false;
    m_lower = lower;
    m_upper = upper;
    m_shown = -1;
    m_note.clear();
    m_noteShown = true;
}

// A changed note marks itself unshown, so the next SetPos redraws even at the same percent.
void TerminalProgress::SetNote(const std::string& note)
{
    m_noteShown = m_noteShown && note == m_note;
    m_note = note;
}

// A range of 0..200 at 150 gives 75 %. In line mode m_shown holds tenths, not percents: 75 stores
// 7 and prints "70 %" once. A position at or below the lower end ends the line.
void TerminalProgress::SetPos(int position)
{
    const int span = m_upper - m_lower;
    if (span <= 0)
        return;
    if (position <= m_lower) {
        // Back at the start: the operation has ended (or is starting over).
        Finish();
        return;
    }
    const int percent = std::clamp(static_cast<int>((static_cast<long long>(position - m_lower) * 100) / span), 0, 100);
    if (m_bar) {
        if (percent == m_shown && m_noteShown)
            return;
        m_shown = percent;
        m_noteShown = true;
        // The note takes the percent's place.
        Draw(percent, m_note.empty() ? Format("%3d %%", percent) : m_note);
        return;
    }
    const int tenth = percent / 10;
    if (tenth <= m_shown || tenth == 0)
        return;
    m_shown = tenth;
    WriteText(m_out, (m_note.empty() ? Format("%d %%", tenth * 10) : m_note) + "\n");
}

// Counts code points, not display widths: "é" in two bytes counts as one column.
size_t TextColumns(const std::string& text)
{
    // Every byte but a UTF-8 continuation byte starts a character.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

namespace {

// The first `columns` characters of `text` (UTF-8), whole characters only.
std::string FirstColumns(const std::string& text, size_t columns)
{
    // `seen` reaches `columns` at the start of the next character, so "abcdef" with 3 gives "abc".
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == columns)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

// The 3 extra columns are "[", "]" and the space. With 80 columns the room is 79. A 20-column text
// keeps the 40-wide bar. A 50-column text shrinks the bar to 79 - 50 - 3 = 26. A 70-column text
// gets the narrowest bar of 10 and is cut to 65 characters plus an ellipsis. Fewer than 14 columns
// show the percent alone.
std::string BarLine(int percent, const std::string& text, int columns)
{
    constexpr size_t kWidth = 40;
    constexpr size_t kNarrowest = kWidth / 4;
    size_t width = kWidth;
    std::string shown = text;
    if (columns > 0) {
        // "[" bar "] " text, one column short of the console's width.
        const size_t room = static_cast<size_t>(columns) - 1;
        if (room < kNarrowest + 3) // no room for the narrowest bar: the percent alone
            return FirstColumns(Format("%d %%", std::clamp(percent, 0, 100)), room);
        const size_t textColumns = TextColumns(text);
        if (width + 3 + textColumns > room)
            width = room > textColumns + 3 ? std::max(kNarrowest, room - textColumns - 3) : kNarrowest;
        if (width + 3 + textColumns > room) {
            const size_t left = room - width - 3;
            shown = left == 0 ? std::string() : FirstColumns(text, left - 1) + "\u2026";
        }
    }
    // 50 % of a 26-wide bar fills 13 columns.
    const size_t filled = static_cast<size_t>(std::clamp(percent, 0, 100)) * width / 100;
    return "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + shown;
}

// "\r" returns to the line's start. "\x1b[K" clears to the end of the line, and without escapes
// spaces cover whatever is left of a longer line drawn before.
void TerminalProgress::Draw(int percent, const std::string& text)
{
    // Redrawn in place; the rest of the old line is cleared (or overwritten with spaces where the
    // console knows no escapes).
    const std::string line = BarLine(percent, text, m_drawing.columns);
    const size_t columns = TextColumns(line);
    std::string out = "\r" + line;
    if (m_drawing.escapes)
        out += "\x1b[K";
    else if (m_drawn && m_drawnColumns > columns)
        out += std::string(m_drawnColumns - columns, ' ');
    WriteText(m_out, out);
    m_drawnColumns = columns; // spaces beyond it are blank already
    m_drawn = true;
}

// m_busy lets the next SetRange skip Finish, so the bar overwrites this step on the same line
// instead of below it.
void TerminalProgress::SetBusy(const std::string& step)
{
    m_busy = true;
    m_shown = -1;
    if (m_bar) {
        Draw(0, step);
        return;
    }
    WriteText(m_out, step + "\n");
}

// In bar mode the bar is drawn with the note and the line is then ended; in line mode the note is
// printed and the tenth count starts again.
void TerminalProgress::SetEnd(int position, const std::string& note)
{
    m_busy = false;
    const int span = m_upper - m_lower;
    const int percent =
        span > 0 ? std::clamp(static_cast<int>((static_cast<long long>(position - m_lower) * 100) / span), 0, 100) : 0;
    m_note = note;
    if (m_bar) {
        Draw(percent, note);
        Finish();
        return;
    }
    WriteText(m_out, note + "\n");
    m_shown = -1;
}

void TerminalProgress::Show(bool visible)
{
    if (!visible)
        Finish();
}

// Writes the newline only when a bar is on the line, so repeated calls end it once.
void TerminalProgress::Finish()
{
    if (m_drawn)
        WriteText(m_out, "\n");
    m_drawn = false;
    m_drawnColumns = 0;
    m_shown = -1;
}

// ---------------------------------------------------------------------------------------------

TerminalView::TerminalView(TerminalPrompt& prompt, Transcript& transcript, Clock& clock)
    : m_prompt(prompt), m_transcript(transcript), m_clock(clock),
      m_uploadProgress(stdout, ::isatty(STDOUT_FILENO) != 0, PrepareLineDrawing(stdout)),
      m_safeProgress(m_uploadProgress)
{
}

// Each text passed to the bar goes through Safe first; m_bar is whichever progress Use last chose.
void TerminalSafeProgress::SetNote(const std::string& note) { m_bar->SetNote(Safe(note)); }

void TerminalSafeProgress::SetBusy(const std::string& step) { m_bar->SetBusy(Safe(step)); }

void TerminalSafeProgress::SetEnd(int position, const std::string& note) { m_bar->SetEnd(position, Safe(note)); }

// The base name of /proc/self/exe; where that cannot be read, "skymont-cli" is used.
std::string TerminalView::ProgramBaseName() const
{
    std::error_code error;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    if (error || name.empty())
        name = "skymont-cli";
    return ProgramBaseNameOf(name);
}

// Only a changed text is recorded and printed, so a dialog that repeats its text is shown once.
void TerminalView::ShowDialogText(const CModalDialog& dialog)
{
    if (dialog.Text() == m_dialogText)
        return;
    m_dialogText = dialog.Text();
    m_transcript.push_back(m_dialogText);
    const std::string shown = Safe("[" + dialog.Title() + "] " + m_dialogText);
    if (PortOutput* output = m_prompt.Output()) {
        output->Message(shown);
        return;
    }
    WriteText(stderr, shown + "\n");
}

// The USB placement dialog is answered here, not run on the clock. With placementUnasked it is OK
// at once. In a parallel run the question goes through the port's output, and otherwise it is
// printed and confirmed. Enter is not an answer, so a blank line asks again.
DialogResult TerminalView::RunModal(CModalDialog& dialog)
{
    m_dialogText.clear();
    if (dialog.Kind() == DialogKind::UsbPlacement) {
        dialog.OnInitDialog();
        bool ok = false;
        if (placementUnasked) {
            ok = true;
        } else if (PortOutput* output = m_prompt.Output()) {
            m_transcript.push_back(dialog.Text());
            ok = output->Ask(Safe("[" + dialog.Title() + "] " + dialog.Text()), "OK/Cancel", EnterKey::NotAnAnswer);
        } else {
            ShowDialogText(dialog);
            ok = m_prompt.Confirm("OK/Cancel", EnterKey::NotAnAnswer);
        }
        dialog.OnButton(ok ? DialogButton::Ok : DialogButton::Cancel);
        return dialog.Result();
    }
    // The port check: its timers on the real clock, its texts printed as they change, cancelled
    // when the command's wait is over or the user presses Ctrl-C.
    portCheckGaveUp = false;
    auto cancel = [this]() {
        if (Interrupted())
            return true;
        if (giveUp && giveUp()) {
            portCheckGaveUp = true;
            return true;
        }
        return false;
    };
    const DialogResult result =
        RunDialogOnClock(dialog, m_clock, cancel, -1, [this](const CModalDialog& d) { ShowDialogText(d); });
    m_dialogText.clear();
    return result;
}

void TerminalView::CreateUploadWindow(const std::string&) { m_uploadText.clear(); }

// Always the same wrapper, pointed at the port's bar in a parallel run or at this view's own
// progress otherwise.
Progress* TerminalView::UploadProgress()
{
    PortOutput* output = m_prompt.Output();
    m_safeProgress.Use(output ? output->Bar() : m_uploadProgress);
    return &m_safeProgress;
}

void TerminalView::SetUploadText(const std::string& text)
{
    m_uploadText = text;
    if (PortOutput* output = m_prompt.Output()) {
        output->Line(Safe(text));
        return;
    }
    // Ends any bar line first, so the text starts on a line of its own.
    m_uploadProgress.Finish();
    WriteText(stdout, Safe(text) + "\n");
}

// Ends a bar line left on the screen when the upload window goes away.
void TerminalView::DestroyUploadWindow() { m_uploadProgress.Finish(); }
