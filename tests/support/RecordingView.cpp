/*
 * Implements the recording console view. Each call stores what the console would show in public
 * fields, and notable events also add a line to whatever journal a test has attached. RunModal
 * picks how a dialog is driven, then records its kind, title, picture, texts and result. The
 * upload window calls stamp their times from the shared clock.
 */
#include "support/RecordingView.h"

#include "base/Clock.h"

RecordingView::RecordingView(Clock& clock) : m_clock(clock) {}

void RecordingView::Note(const std::string& event)
{
    // With no journal attached, events are only kept in the view's own fields.
    if (journal)
        journal->push_back(event);
}

void RecordingView::SetLamp(LampId lamp, Lamp state)
{
    // Any lamp other than Device counts as the result lamp, whose every state is also kept in the
    // history. The device lamp keeps only its latest state.
    if (lamp == LampId::Device) {
        deviceLamp = state;
    } else {
        resultLamp = state;
        resultLampHistory.push_back(state);
    }
}

void RecordingView::ShowPortNotOpened(const std::string& text)
{
    portNotOpened.push_back(text);
    Note("<port not opened: " + text + ">");
}

void RecordingView::Quit()
{
    ++quits;
    Note("<quit>");
}

void RecordingView::CloseConsole()
{
    ++closeRequests;
    Note("<close>");
    // The note is journalled before onClose runs, so anything the handler records appears after
    // "<close>".
    if (onClose)
        onClose();
}

DialogResult RecordingView::RunModal(CModalDialog& dialog)
{
    ModalRecord record{dialog.Kind(), "", {}, PortPicture::None, DialogResult::Running};
    auto observe = [&record](const CModalDialog& d) {
        record.title = d.Title();
        record.picture = d.Picture();
        // Texts are added only when they are non-empty and differ from the last one kept. A text
        // that is unchanged before and after the script is therefore stored once.
        if (!d.Text().empty() && (record.texts.empty() || record.texts.back() != d.Text()))
            record.texts.push_back(d.Text());
    };

    if (modalScript) {
        dialog.OnInitDialog();
        observe(dialog);
        modalScript(dialog);
        observe(dialog);
        // Cancel ends a dialog the script left open, so RunModal always returns a finished result.
        if (!dialog.Ended())
            dialog.OnButton(DialogButton::Cancel);
    } else if (dialog.Kind() == DialogKind::UsbPlacement) {
        dialog.OnInitDialog();
        observe(dialog);
        DialogButton answer = DialogButton::Ok;
        // One queued answer is used per placement dialog, and OK is used once the queue is empty.
        if (!placementAnswers.empty()) {
            answer = placementAnswers.front();
            placementAnswers.pop_front();
        }
        dialog.OnButton(answer);
    } else {
        RunDialogOnClock(dialog, m_clock, {}, portCheckTicks, observe);
    }
    record.result = dialog.Result();
    // Only the first text goes into the journal line; for example, a dialog titled T that showed
    // "a" then "b" gives "<dialog T: a>".
    Note("<dialog " + record.title + (record.texts.empty() ? "" : ": " + record.texts.front()) + ">");
    modals.push_back(record);
    return dialog.Result();
}

void RecordingView::CreateUploadWindow(const std::string& t)
{
    uploadWindowOpen = true;
    uploadWindowTitle = t;
    Note("<upload window>");
}

void RecordingView::SetUploadText(const std::string& text)
{
    uploadTexts.push_back(text);
    uploadTextTimes.push_back(m_clock.NowMs());
    Note("<upload> " + text);
}

void RecordingView::DestroyUploadWindow()
{
    uploadWindowOpen = false;
    ++uploadWindowsDestroyed;
    uploadWindowClosedAt = m_clock.NowMs();
    Note("<upload window closed>");
}
