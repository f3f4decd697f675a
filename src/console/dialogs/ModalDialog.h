#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/Clock.h"

enum class DialogResult { Running, Ok, Cancel };
enum class DialogButton { Ok, Cancel }; // closing the dialog's window counts as Cancel
enum class DialogKind { UsbPlacement, PortCheck };
// Which photographs a dialog shows: the PC Port (two ACU models, "or" between them) or the DN Port.
enum class PortPicture { None, PcPort, DnPort };

// The logic of a modal dialog, free of any window. A front end shows its state (title, text,
// buttons, pictures, icon, animation), runs the timers it asks for and passes their ticks and the
// button presses back, until the logic ends the dialog. Tests call OnTimer and OnButton directly.
class CModalDialog {
public:
    struct Button {
        std::string caption;
        DialogButton role;
    };

    virtual ~CModalDialog() = default;

    virtual DialogKind Kind() const = 0;
    // Called once, before the dialog is shown.
    virtual void OnInitDialog() = 0;
    // One tick of a running timer of this dialog.
    virtual void OnTimer(int id) = 0;
    // A button press; closing the window is OnButton(DialogButton::Cancel).
    virtual void OnButton(DialogButton button) = 0;

    // What the dialog shows now.
    const std::string& Title() const { return m_title; }
    const std::string& Text() const { return m_text; }
    const std::vector<Button>& Buttons() const { return m_buttons; }
    PortPicture Picture() const { return m_picture; }
    bool QuestionIcon() const { return m_questionIcon; }
    bool Animating() const { return m_animating; }
    // Running timers: id -> period in milliseconds.
    const std::map<int, int>& Timers() const { return m_timers; }
    bool Ended() const { return m_result != DialogResult::Running; }
    DialogResult Result() const { return m_result; }
    // Grows whenever anything shown, a timer or the result changes.
    unsigned Revision() const { return m_revision; }

protected:
    void SetTitle(const std::string& title) { m_title = title; ++m_revision; }
    void SetText(const std::string& text) { m_text = text; ++m_revision; }
    void SetButtons(std::vector<Button> buttons) { m_buttons = std::move(buttons); ++m_revision; }
    void SetPicture(PortPicture picture) { m_picture = picture; ++m_revision; }
    void SetQuestionIcon(bool on) { m_questionIcon = on; ++m_revision; }
    void SetAnimating(bool on) { m_animating = on; ++m_revision; }
    void StartTimer(int id, int periodMs) { m_timers[id] = periodMs; ++m_revision; }
    void StopTimer(int id) { m_timers.erase(id); ++m_revision; }
    void EndDialog(DialogResult result)
    {
        m_timers.clear();
        m_animating = false;
        m_result = result;
        ++m_revision;
    }

private:
    std::string m_title;
    std::string m_text;
    std::vector<Button> m_buttons;
    PortPicture m_picture = PortPicture::None;
    bool m_questionIcon = false;
    bool m_animating = false;
    std::map<int, int> m_timers;
    DialogResult m_result = DialogResult::Running;
    unsigned m_revision = 0;
};

// Runs a dialog without a window, on a clock: OnInitDialog, then sleep until the earliest running
// timer is due and tick it, until the dialog ends. Before every tick `cancel` (when given) is asked;
// true presses Cancel. After maxTicks ticks (when not negative) Cancel is pressed too. A dialog
// with no running timer that has not ended gets Cancel (nothing could ever end it). `changed` (when
// given) is called after OnInitDialog and after every tick, so a terminal can print new texts.
// Returns the dialog's result.
inline DialogResult RunDialogOnClock(CModalDialog& dialog, Clock& clock, const std::function<bool()>& cancel = {},
                                     int maxTicks = -1,
                                     const std::function<void(const CModalDialog&)>& changed = {})
{
    dialog.OnInitDialog();
    if (changed)
        changed(dialog);

    std::map<int, uint32_t> due; // running timer -> virtual time of its next tick
    int ticks = 0;
    while (!dialog.Ended()) {
        const auto& running = dialog.Timers();
        for (auto it = due.begin(); it != due.end();)
            it = running.count(it->first) ? std::next(it) : due.erase(it);
        for (const auto& [id, period] : running)
            if (!due.count(id))
                due[id] = clock.NowMs() + static_cast<uint32_t>(period);
        if (due.empty() || (cancel && cancel()) || (maxTicks >= 0 && ticks >= maxTicks)) {
            dialog.OnButton(DialogButton::Cancel);
            break;
        }
        // The timer due first (differences taken modulo the clock's wrap-around).
        const uint32_t now = clock.NowMs();
        auto next = due.begin();
        for (auto it = due.begin(); it != due.end(); ++it)
            if (static_cast<int32_t>(it->second - now) < static_cast<int32_t>(next->second - now))
                next = it;
        const int32_t wait = static_cast<int32_t>(next->second - now);
        if (wait > 0)
            clock.SleepMs(static_cast<uint32_t>(wait));
        const int id = next->first;
        due.erase(next); // rescheduled from the end of this tick
        dialog.OnTimer(id);
        ++ticks;
        if (dialog.Timers().count(id))
            due[id] = clock.NowMs() + static_cast<uint32_t>(dialog.Timers().at(id));
        if (changed)
            changed(dialog);
    }
    return dialog.Result();
}
