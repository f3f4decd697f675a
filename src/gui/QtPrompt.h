#pragma once
#include <QPointer>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "base/Prompt.h"

class QFileDialog;
class QWidget;

// Message boxes, the beep and the file-open dialog of the console window.
class QtPrompt : public Prompt {
public:
    // `parent` is the window the boxes belong to (may be null); `programTitle` captions boxes that
    // have no title of their own.
    explicit QtPrompt(QWidget* parent = nullptr, std::string programTitle = "");
    void SetParent(QWidget* parent) { m_parent = parent; }
    // Gives, for a box's text, a further line shown under it (empty: none). The box's own text
    // stays exactly as asked.
    void SetDetail(std::function<std::string(const std::string& text)> detail) { m_detail = std::move(detail); }

    PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                      PromptButtons buttons) override;
    // The detail goes under the text as the box's informative text.
    PromptAnswer ShowWithDetail(const std::string& text, const std::string& detail, const std::string& title,
                                PromptIcon icon, PromptButtons buttons) override;
    // The check box goes under the detail, as the box's own check box.
    PromptAnswer ShowWithChoice(const std::string& text, const std::string& detail, const std::string& title,
                                PromptIcon icon, PromptButtons buttons, const std::string& choice,
                                bool& checked) override;
    void Beep() override;
    std::optional<std::string> ChooseFile(const std::string& filter) override;
    // The system's save dialog (on Windows the native one), in the folder of the last report saved
    // (else that of the last file chosen); a file that exists is replaced only when the user agrees.
    std::optional<std::string> ChooseSaveFile(const std::string& filter, const std::string& suggestedName) override;

    // The longest path the file-open dialog hands back; a longer choice counts as cancelled.
    static constexpr size_t kMaxPathChars = 2561;

private:
    PromptAnswer ShowBox(const std::string& text, std::string detail, const std::string& title, PromptIcon icon,
                         PromptButtons buttons, const std::string& choice = {}, bool* checked = nullptr);

    QPointer<QWidget> m_parent;
    std::string m_programTitle;
    std::function<std::string(const std::string&)> m_detail;
};

// Converts a filter of "name|patterns|name|patterns||" pairs (patterns separated by ";") into Qt
// name filters, each "name (patterns)" so that Qt finds the patterns.
QStringList NameFiltersFrom(const std::string& filter);

// Sets up a file-open dialog for one existing file with the given filter: the filter names are
// shown exactly as written and the first one is selected. It opens wide enough for its columns
// where the screen has the room, and never larger than the screen's free area.
void SetUpOpenDialog(QFileDialog& dialog, const std::string& filter);

// The folder the file dialog opens in: where the last file was chosen, when that folder is still
// there; otherwise the user's documents folder (the home folder when there is none), never the
// folder the program was started from or installed in.
QString FileDialogFolder();
