#pragma once
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <functional>
#include <string>

#include "base/EventPump.h"
#include "base/Progress.h"
#include "fwfiles/PackageReader.h"

// A progress bar of the window, as the core drives it. The bar is set only when the percent it
// shows changes, at most every kStepEveryMs (and whenever it has moved on by a tenth, so that a
// short upload still takes ten steps), and it repaints with the rest of the window (when the
// transfer dispatches the window's messages), not at once for each block. Each step is a drawing
// of the window, which costs a good part of what the command line spends on a whole second of the
// transfer, hence two seconds between them. The note, when a label is attached for it, goes
// there with the bar's next step.
class QtProgress : public Progress {
public:
    static constexpr int kStepEveryMs = 2000;

    explicit QtProgress(QProgressBar* bar = nullptr) : m_bar(bar) {}
    void Attach(QProgressBar* bar, QLabel* note = nullptr)
    {
        m_bar = bar;
        m_note = note;
        m_empty = false;
        m_shownPercent = -1;
        m_lower = 0;
        m_upper = 100;
        m_notePending = false;
        m_noteChars = 0;
    }
    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void Show(bool visible) override;
    void SetNote(const std::string& note) override;
    // Qt's busy indicator, and the step in the note, painted at once: the steps before a
    // transfer dispatch no messages for a while.
    void SetBusy(const std::string& step) override;
    // The bar at `position` of the range set last (out of its busy state) and the note, for the
    // window to paint with the outcome.
    void SetEnd(int position, const std::string& note) override;
    // Called after the note has changed (the window reports what it shows).
    void OnNoteChanged(std::function<void()> changed) { m_noteChanged = std::move(changed); }
    // Called after the bar took a step: the window has a new picture to draw.
    void OnStep(std::function<void()> stepped) { m_stepped = std::move(stepped); }

private:
    void ShowNote();
    void FitNote(const QString& text);

    QPointer<QProgressBar> m_bar;
    QPointer<QLabel> m_note;
    bool m_empty = false;
    int m_lower = 0; // the range set last
    int m_upper = 100;
    int m_shownPercent = -1; // the percent the bar was last set to; -1: set it next time
    QElapsedTimer m_sinceStep; // since the bar was last set
    std::function<void()> m_noteChanged;
    std::function<void()> m_stepped;
    std::string m_pendingNote; // the note to show with the bar's next step
    bool m_notePending = false;
    qsizetype m_noteChars = 0; // the longest note shown so far, in characters
};

// The package progress label ("Num" until a package read shows "entry/count").
class QtPackageLabel : public PackageLabel {
public:
    explicit QtPackageLabel(QLabel* label = nullptr) : m_label(label) {}
    void Attach(QLabel* label) { m_label = label; }
    void SetText(const std::string& text) override;
    void Show(bool visible) override;

private:
    QPointer<QLabel> m_label;
};

// Dispatches the window events that are waiting, so that the window stays alive while a command
// works on the user-interface thread. A transfer asks once per packet (every 50-70 ms at 57600
// baud), and a dispatch costs a pass through the event loop even when nothing waits: Pump
// dispatches at once when the window has a new picture to draw (Soon), otherwise at most every
// kDispatchEveryMs, for what comes from outside (a click, a moved or uncovered window).
class QtEventPump : public EventPump {
public:
    static constexpr int kDispatchEveryMs = 200;

    void Pump() override;
    // The next Pump dispatches however soon it comes: a bar took a step, or a new upload window
    // shows.
    void Soon() { m_soon = true; }

private:
    QElapsedTimer m_sinceDispatch; // since Pump last dispatched
    bool m_soon = true;
};
