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

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) { g_interrupted = 1; }

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

bool Interrupted() { return g_interrupted != 0; }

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
    if (m_output) {
        switch (buttons) {
        case PromptButtons::Ok:
            m_output->Message(text);
            return PromptAnswer::Ok;
        case PromptButtons::OkCancel:
            return m_output->Ask(text, "OK/Cancel") ? PromptAnswer::Ok : PromptAnswer::Cancel;
        case PromptButtons::YesNo:
            return m_output->Ask(text, "Yes/No") ? PromptAnswer::Yes : PromptAnswer::No;
        }
        return PromptAnswer::Cancel;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    return AnswerOnTerminal(buttons);
}

PromptAnswer TerminalPrompt::ShowWithDetail(const std::string& text, const std::string& detail,
                                            const std::string& title, PromptIcon icon, PromptButtons buttons)
{
    if (m_output || detail.empty())
        return Show(text, title, icon, buttons);
    m_transcript.push_back(text);
    std::fprintf(stderr, "%s\n%s\n", text.c_str(), detail.c_str());
    std::fflush(stderr);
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

bool TerminalPrompt::Confirm(const char* choices)
{
    if (m_answering == Answering::AllYes)
        return true;
    return AskOnTerminal(choices);
}

bool AskOnTerminal(const char* choices)
{
    std::fprintf(stderr, "%s? ", choices);
    std::fflush(stderr);
    std::string line;
    if (Interrupted() || !std::getline(std::cin, line)) {
        std::fprintf(stderr, "\n");
        return false; // no answer is Cancel
    }
    const std::string answer = Lower(line);
    const auto first = answer.find_first_not_of(" \t\r");
    const auto last = answer.find_last_not_of(" \t\r");
    const std::string word = first == std::string::npos ? "" : answer.substr(first, last - first + 1);
    return word == "ok" || word == "y" || word == "yes";
}

void TerminalPrompt::Beep()
{
    if (::isatty(STDERR_FILENO)) {
        std::fputc('\a', stderr);
        std::fflush(stderr);
    }
}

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
    m_busy = false;
    m_lower = lower;
    m_upper = upper;
    m_shown = -1;
    m_note.clear();
    m_noteShown = true;
}

void TerminalProgress::SetNote(const std::string& note)
{
    m_noteShown = m_noteShown && note == m_note;
    m_note = note;
}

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
    if (m_note.empty())
        std::fprintf(m_out, "%d %%\n", tenth * 10);
    else
        std::fprintf(m_out, "%s\n", m_note.c_str());
    std::fflush(m_out);
}

void TerminalProgress::Draw(int percent, const std::string& text)
{
    constexpr int kWidth = 40;
    const int filled = std::clamp(percent, 0, 100) * kWidth / 100;
    // Redrawn in place; the rest of the old line is cleared.
    std::fprintf(m_out, "\r[%s%s] %s\x1b[K", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(kWidth - filled), '.').c_str(), text.c_str());
    std::fflush(m_out);
    m_drawn = true;
}

void TerminalProgress::SetBusy(const std::string& step)
{
    m_busy = true;
    m_shown = -1;
    if (m_bar) {
        Draw(0, step);
        return;
    }
    std::fprintf(m_out, "%s\n", step.c_str());
    std::fflush(m_out);
}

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
    std::fprintf(m_out, "%s\n", note.c_str());
    std::fflush(m_out);
    m_shown = -1;
}

void TerminalProgress::Show(bool visible)
{
    if (!visible)
        Finish();
}

void TerminalProgress::Finish()
{
    if (m_drawn) {
        std::fputc('\n', m_out);
        std::fflush(m_out);
    }
    m_drawn = false;
    m_shown = -1;
}

// ---------------------------------------------------------------------------------------------

TerminalView::TerminalView(TerminalPrompt& prompt, Transcript& transcript, Clock& clock)
    : m_prompt(prompt), m_transcript(transcript), m_clock(clock),
      m_uploadProgress(stdout, ::isatty(STDOUT_FILENO) != 0)
{
}

std::string TerminalView::ProgramBaseName() const
{
    std::error_code error;
    std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    if (error || name.empty())
        name = "skymont-cli";
    return ProgramBaseNameOf(name);
}

void TerminalView::ShowDialogText(const CModalDialog& dialog)
{
    if (dialog.Text() == m_dialogText)
        return;
    m_dialogText = dialog.Text();
    m_transcript.push_back(m_dialogText);
    if (PortOutput* output = m_prompt.Output()) {
        output->Message("[" + dialog.Title() + "] " + m_dialogText);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", dialog.Title().c_str(), m_dialogText.c_str());
    std::fflush(stderr);
}

DialogResult TerminalView::RunModal(CModalDialog& dialog)
{
    m_dialogText.clear();
    if (dialog.Kind() == DialogKind::UsbPlacement) {
        dialog.OnInitDialog();
        bool ok = false;
        if (PortOutput* output = m_prompt.Output()) {
            m_transcript.push_back(dialog.Text());
            ok = output->Ask("[" + dialog.Title() + "] " + dialog.Text(), "OK/Cancel");
        } else {
            ShowDialogText(dialog);
            ok = m_prompt.Confirm("OK/Cancel");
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

Progress* TerminalView::UploadProgress()
{
    if (PortOutput* output = m_prompt.Output())
        return &output->Bar();
    return &m_uploadProgress;
}

void TerminalView::SetUploadText(const std::string& text)
{
    m_uploadText = text;
    if (PortOutput* output = m_prompt.Output()) {
        output->Line(text);
        return;
    }
    m_uploadProgress.Finish();
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

void TerminalView::DestroyUploadWindow() { m_uploadProgress.Finish(); }
