#pragma once
#include <QPointer>
#include <QStringList>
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

    PromptAnswer Show(const std::string& text, const std::string& title, PromptIcon icon,
                      PromptButtons buttons) override;
    void Beep() override;
    std::optional<std::string> ChooseFile(const std::string& filter) override;

    // The longest path the file-open dialog hands back; a longer choice counts as cancelled.
    static constexpr size_t kMaxPathChars = 2561;

private:
    QPointer<QWidget> m_parent;
    std::string m_programTitle;
};

// Converts a filter of "name|patterns|name|patterns||" pairs (patterns separated by ";") into Qt
// name filters, each "name (patterns)" so that Qt finds the patterns.
QStringList NameFiltersFrom(const std::string& filter);

// Sets up a file-open dialog for one existing file with the given filter: the filter names are
// shown exactly as written and the first one is selected.
void SetUpOpenDialog(QFileDialog& dialog, const std::string& filter);
