#pragma once
#include <cstdio>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "base/Prompt.h"
#include "console/ConsoleView.h"
#include "fwfiles/PackageReader.h"

// The command line's side of the console: message boxes on standard error, questions answered
// from standard input (or all with OK/Yes), progress bars on standard output, timers as a plain
// loop run by the command, and the modal dialogs run without a window.

// Everything the console showed the user, in order (message boxes and dialog texts).
using Transcript = std::vector<std::string>;

// Set by SIGINT: the waits of the command line give up, the port check is cancelled.
bool Interrupted();
void InstallInterruptHandler();

// How questions are answered.
enum class Answering {
    Ask,    // on the terminal: a line from standard input; no input (or end of file) is Cancel
    AllYes, // OK / Yes to every question, without asking
};

// How a typed answer is read.
enum class AnswerKeys {
    Words,        // "ok", "y" or "yes" is OK / Yes; anything else, an empty line too, is Cancel / No
    FirstLetters, // the buttons' first letters (o, c, y, n) or whole names; Enter is the default
                  // button (OK, Yes), as in the window's boxes; anything else is Cancel / No
};
// Whether a bare Enter answers a question asked with first letters.
enum class EnterKey {
    DefaultButton, // Enter is OK / Yes, as in the window's boxes
    // A letter must be typed and the question is asked again: the USB cable's place, where an
    // Enter pressed out of habit would start the transfers through a cable in the other port.
    NotAnAnswer,
};

// Asks on the terminal: prints the question for `choices` ("OK/Cancel", "Yes/No") on standard
// error and reads a line from standard input. True for OK / Yes; no input, end of file or an
// interrupt is Cancel.
bool AskOnTerminal(const char* choices, EnterKey enter = EnterKey::DefaultButton);
// The same with the keys and the input given: asked again for as long as a line gives no answer.
bool AskOnTerminal(const char* choices, AnswerKeys keys, EnterKey enter, std::istream& in);

// The keys of this system's terminal: words on Linux, first letters in a Windows console.
AnswerKeys TerminalAnswerKeys();
// The question printed before the answer: "OK/Cancel? ", and with first letters what to type.
std::string QuestionText(const char* choices, AnswerKeys keys, EnterKey enter = EnterKey::DefaultButton);
// Whether `line` answers the question at all: a blank line does not where Enter is not an answer.
bool LineAnswers(const std::string& line, AnswerKeys keys, EnterKey enter);
// True when `line` answers OK / Yes.
bool AnswerIsYes(const std::string& line, const char* choices, AnswerKeys keys);

// How a line is drawn in place on the stream a progress bar goes to.
struct LineDrawing {
    bool escapes = true; // "\x1b[K" clears the rest of the old line; without, spaces overwrite it
    int columns = 0;     // the line is fitted to this width; 0: not known, not fitted
};
// How to draw on `stream`: a terminal on Linux clears with escapes; a Windows console gets its
// virtual-terminal processing turned on where it has one, and the line is drawn there without
// escapes (spaces) and fitted to the console's width.
LineDrawing PrepareLineDrawing(std::FILE* stream);
// Writes UTF-8 text to `stream` and flushes it: into a Windows console through its wide-character
// output (so that any letter shows), elsewhere byte for byte.
void WriteText(std::FILE* stream, const std::string& text);
// The columns `text` (UTF-8) takes: one per character.
size_t TextColumns(const std::string& text);
// The bar with its text, fitted to `columns` (0: not fitted): the bar narrows to a quarter of its
// width first, then the text is cut with "…". One column is left free so that the line never
// wraps onto the next.
std::string BarLine(int percent, const std::string& text, int columns);

// Where one console's output goes when several ports are uploaded at once: the command line's
// board of ports (cli/Parallel.h) tells the ports apart and asks each question only once.
class PortOutput {
public:
    virtual ~PortOutput() = default;
    // A message box's or dialog's text.
    virtual void Message(const std::string& text) = 0;
    // A question (its text not shown yet); true for OK / Yes.
    virtual bool Ask(const std::string& text, const char* choices, EnterKey enter = EnterKey::DefaultButton) = 0;
    // A line of the upload window or of the command.
    virtual void Line(const std::string& text) = 0;
    // The upload window's progress bar.
    virtual Progress& Bar() = 0;
    // The next question is asked for these ports of the run at once ("COM7, COM8"); empty again
    // after it.
    virtual void SetQuestionPorts(const std::string& /*ports*/) {}
};

// Message boxes: their text byte for byte, on a line of its own on standard error.
class TerminalPrompt : public Prompt {
public:
    // With `output`, everything goes there instead of the terminal.
    TerminalPrompt(Answering answering, std::string file, Transcript& transcript, PortOutput* output = nullptr)
        : m_answering(answering), m_file(std::move(file)), m_transcript(transcript), m_output(output)
    {
    }
    PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                      PromptButtons buttons) override;
    // The detail follows the text on lines of its own (not in the transcript, which keeps the
    // box's texts). Several ports at once share one question, so there it is left out.
    PromptAnswer ShowWithDetail(const std::string& text, const std::string& detail, const std::string& title,
                                PromptIcon icon, PromptButtons buttons) override;
    void Beep() override;
    // The file named on the command line stands for the user's choice in the file dialog.
    std::optional<std::string> ChooseFile(const std::string& filter) override;

    // Asks a question whose text was already shown; true for OK / Yes.
    bool Confirm(const char* choices, EnterKey enter = EnterKey::DefaultButton);
    // The answer to a box already printed: OK at once, else asked on the terminal.
    PromptAnswer AnswerOnTerminal(PromptButtons buttons);
    PortOutput* Output() const { return m_output; }

private:
    Answering m_answering;
    std::string m_file;
    Transcript& m_transcript;
    PortOutput* m_output;
};

// A progress bar on a stream: redrawn in place on a terminal, otherwise one line every 10 %. With
// a note (an upload's percent, time and estimate) the note stands beside the bar, or is the line.
class TerminalProgress : public Progress {
public:
    TerminalProgress(std::FILE* out, bool bar, LineDrawing drawing = {})
        : m_out(out), m_bar(bar), m_drawing(drawing)
    {
    }
    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void Show(bool visible) override;
    void SetNote(const std::string& note) override;
    // The step before the transfer: an empty bar with the step beside it (redrawn in place), or
    // the step as a line.
    void SetBusy(const std::string& step) override;
    // The last picture: the bar where the upload ended with the outcome's note, or that note as
    // the last line.
    void SetEnd(int position, const std::string& note) override;
    // Ends a bar drawn in place with a new line.
    void Finish();

private:
    void Draw(int percent, const std::string& text);

    std::FILE* m_out;
    bool m_bar;
    LineDrawing m_drawing;
    size_t m_drawnColumns = 0; // the width of the line drawn in place last
    int m_lower = 0;
    int m_upper = 100;
    int m_shown = -1; // percent drawn last (bar) / highest tenth printed (lines); -1: nothing yet
    bool m_drawn = false;
    std::string m_note;      // the latest note; empty: the percent alone
    bool m_noteShown = true; // m_note is what the bar shows
    bool m_busy = false;     // a step is drawn in place of the bar's line
};

// A progress bar whose step and notes reach the terminal as TerminalText: they may name a
// processor or an image from a package's entries.
class TerminalSafeProgress : public Progress {
public:
    explicit TerminalSafeProgress(Progress& bar) : m_bar(&bar) {}
    void Use(Progress& bar) { m_bar = &bar; }
    void SetRange(int lower, int upper) override { m_bar->SetRange(lower, upper); }
    void SetPos(int position) override { m_bar->SetPos(position); }
    void Show(bool visible) override { m_bar->Show(visible); }
    void SetNote(const std::string& note) override;
    void SetBusy(const std::string& step) override;
    void SetEnd(int position, const std::string& note) override;

private:
    Progress* m_bar;
};

class SilentLabel : public PackageLabel {
public:
    void SetText(const std::string&) override {}
    void Show(bool) override {}
};

// The console's window on a terminal.
class TerminalView : public ConsoleView {
public:
    TerminalView(TerminalPrompt& prompt, Transcript& transcript, Clock& clock);

    // Limit for the port check (and the command's other waits): the port check is cancelled once
    // this returns true. Unset: wait until interrupted.
    std::function<bool()> giveUp;
    // Set when the port check was cancelled because giveUp said so.
    bool portCheckGaveUp = false;
    // The USB placement question is answered OK without being shown: for a command that only
    // looks at a file and never connects (`info`).
    bool placementUnasked = false;
    // Called as each processor of a package run begins (the command's waits start afresh).
    std::function<void()> onPlanStep;
    void BeginPlanStep() override
    {
        portCheckGaveUp = false;
        if (onPlanStep)
            onPlanStep();
    }
    bool StopRequested() override { return Interrupted(); }
    void SetQuestionPorts(const std::string& ports) override
    {
        if (PortOutput* output = m_prompt.Output())
            output->SetQuestionPorts(ports);
    }

    int ComPortIndex() const override { return m_comPort; }
    void SetComPortIndex(int index) override { m_comPort = index; }
    bool ConnectChecked() const override { return m_connect; }
    void SetConnectChecked(bool checked) override { m_connect = checked; }

    void EnableUpload(bool enabled) override { m_uploadEnabled = enabled; }
    void EnableExecute(bool enabled) override { m_executeEnabled = enabled; }
    void SetTargetName(const std::string& name) override { m_targetName = name; }
    void SetFirmwareIndicator(bool) override {}
    void SetLibIndicator(bool) override {}
    void SetVersionText(const std::string&) override {}
    void SetLamp(LampId lamp, Lamp state) override { m_lamps[lamp] = state; }
    void SetTitle(const std::string& title) override { m_title = title; }
    Progress* MainProgress() override { return &m_mainProgress; }
    PackageLabel* PackageProgressLabel() override { return &m_label; }

    void StartTimer(int id, int periodMs) override { m_timers[id] = periodMs; }
    void StopTimer(int id) override { m_timers.erase(id); }

    void Quit() override { m_quit = true; }
    void CloseConsole() override {}
    std::string ProgramBaseName() const override;

    DialogResult RunModal(CModalDialog& dialog) override;

    void CreateUploadWindow(const std::string& title) override;
    void SetUploadText(const std::string& text) override;
    Progress* UploadProgress() override;
    void DestroyUploadWindow() override;

    // What the command reads back.
    bool UploadEnabled() const { return m_uploadEnabled; }
    bool TimerRunning(int id) const { return m_timers.count(id) != 0; }
    Lamp LampState(LampId lamp) const { return m_lamps.at(lamp); }
    const std::string& TargetName() const { return m_targetName; }
    const std::string& UploadText() const { return m_uploadText; }

private:
    void ShowDialogText(const CModalDialog& dialog);

    TerminalPrompt& m_prompt;
    Transcript& m_transcript;
    Clock& m_clock;
    int m_comPort = 0;
    bool m_connect = false;
    bool m_uploadEnabled = false;
    bool m_executeEnabled = false;
    std::string m_targetName;
    std::string m_title;
    std::string m_uploadText;
    std::string m_dialogText; // the dialog text printed last
    std::map<LampId, Lamp> m_lamps{{LampId::Device, Lamp::Grey}, {LampId::Result, Lamp::Grey}};
    std::map<int, int> m_timers;
    bool m_quit = false;
    NullProgress m_mainProgress; // file loading and the generation probe: nothing worth drawing
    TerminalProgress m_uploadProgress;
    TerminalSafeProgress m_safeProgress;
    SilentLabel m_label;
};
