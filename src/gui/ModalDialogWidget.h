#pragma once
#include <QDialog>
#include <QString>
#include <string>
#include <map>

#include "console/dialogs/ModalDialog.h"

class QHBoxLayout;
class QLabel;
class CWaitingAnimation;
class QPushButton;
class QTimer;
class QWidget;

// Shows a modal dialog of the console (USB placement, port check): its title, text, question
// icon, port pictures, animation and buttons, and below the text a note of the front end's own
// (the port check names the COM port it waits on). It runs the timers the dialog asks for and passes
// their ticks and the button presses (closing the window is Cancel) to it, until the dialog ends.
// A dialog button's caption with an Alt+letter key on its first letter ("OK" -> "&OK").
QString KeyedCaption(const std::string& caption);

class CModalDialogWidget : public QDialog {
    Q_OBJECT
public:
    CModalDialogWidget(CModalDialog& dialog, QWidget* parent, const QString& note = QString());

    // OnInitDialog, then the dialog's own event loop until it ends; returns its result.
    DialogResult Run();

    // What it shows, for a look from outside.
    QLabel* TextLabel() const { return m_text; }
    CWaitingAnimation* Animation() const { return m_animation; }
    QLabel* NoteLabel() const { return m_note; }

    void reject() override; // Escape and the close box: Cancel

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Press(DialogButton button);
    void Tick(int id);
    // Shows the dialog's present state and runs exactly the timers it asks for.
    void Refresh();
    void Call(const std::function<void()>& call);

    CModalDialog& m_dialog;
    QLabel* m_icon = nullptr;
    QLabel* m_text = nullptr;
    QWidget* m_pcPictures = nullptr;
    QWidget* m_dnPicture = nullptr;
    QLabel* m_note = nullptr;
    CWaitingAnimation* m_animation = nullptr;
    QHBoxLayout* m_buttonRow = nullptr;
    std::vector<QPushButton*> m_buttons;
    std::map<int, std::pair<QTimer*, int>> m_timers; // id -> timer, period
    bool m_inCall = false;
};
