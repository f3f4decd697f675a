/*
 * Drives a CModalDialog without a window. It sleeps on the given clock until the earliest running
 * timer falls due, ticks it, and repeats until the dialog ends or is cancelled.
 */
#include "console/dialogs/ModalDialog.h"

#include <cstdint>

#include "base/Clock.h"

DialogResult RunDialogOnClock(CModalDialog& dialog, Clock& clock, const std::function<bool()>& cancel,
                              int maxTicks, const std::function<void(const CModalDialog&)>& changed)
{
    dialog.OnInitDialog();
    if (changed)
        changed(dialog);

    std::map<int, uint32_t> due; // running timer -> virtual time of its next tick
    int ticks = 0;
    while (!dialog.Ended()) {
        const auto& running = dialog.Timers();
        // due follows the dialog's timers: stopped timers are dropped, and newly started ones get
        // their first tick one period from now.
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
