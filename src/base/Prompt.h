#pragma once
#include <optional>
#include <string>

enum class PromptIcon { None, Stop, Warning, Question, Information };
enum class PromptButtons { Ok, OkCancel, YesNo };
enum class PromptAnswer { Ok, Cancel, Yes, No };

// Every message box, confirmation, beep and file choice goes through a Prompt. The window shows
// them with Qt, the command line on the terminal, tests record them.
class Prompt {
public:
    virtual ~Prompt() = default;
    // An empty title means the program's own title.
    virtual PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                              PromptButtons buttons) = 0;
    // The same box with a detail under its text: lines that inform, apart from the box's own
    // text, which stays exactly as given. A prompt that has no place for them shows the text alone.
    virtual PromptAnswer ShowWithDetail(const std::string& text, const std::string& /*detail*/,
                                        const std::string& title, PromptIcon icon, PromptButtons buttons)
    {
        return Show(text, title, icon, buttons);
    }
    // The same box with a check box under the detail, labelled `choice`, that starts as `checked`
    // is and leaves the engineer's choice there. A prompt without a check box leaves it as it was.
    virtual PromptAnswer ShowWithChoice(const std::string& text, const std::string& detail, const std::string& title,
                                        PromptIcon icon, PromptButtons buttons, const std::string& /*choice*/,
                                        bool& /*checked*/)
    {
        return ShowWithDetail(text, detail, title, icon, buttons);
    }
    // The default beep that precedes some error boxes.
    virtual void Beep() = 0;
    // The file-open dialog; nullopt when the user cancels.
    virtual std::optional<std::string> ChooseFile(const std::string& filter) = 0;
    // The file-save dialog, offering `suggestedName` in the folder last saved to; the path chosen,
    // nullopt when the user cancels. A prompt without such a dialog cancels.
    virtual std::optional<std::string> ChooseSaveFile(const std::string& /*filter*/,
                                                      const std::string& /*suggestedName*/)
    {
        return std::nullopt;
    }

    // A box with the OK button only.
    void Message(const std::string& text, const std::string& title = "", PromptIcon icon = PromptIcon::None)
    {
        Show(text, title, icon, PromptButtons::Ok);
    }
};

// Writes every message to standard error and answers with the first button (OK or Yes).
// Used where no front end has given a prompt of its own.
class StderrPrompt : public Prompt {
public:
    PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                      PromptButtons buttons) override;
    void Beep() override;
    std::optional<std::string> ChooseFile(const std::string& filter) override;
};

Prompt& DefaultPrompt();
