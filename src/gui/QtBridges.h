#pragma once
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <string>

#include "base/EventPump.h"
#include "base/Progress.h"
#include "fwfiles/PackageReader.h"

// A progress bar of the window, as the core drives it.
class QtProgress : public Progress {
public:
    explicit QtProgress(QProgressBar* bar = nullptr) : m_bar(bar) {}
    void Attach(QProgressBar* bar)
    {
        m_bar = bar;
        m_empty = false;
    }
    void SetRange(int lower, int upper) override;
    void SetPos(int position) override;
    void Show(bool visible) override;

private:
    QPointer<QProgressBar> m_bar;
    bool m_empty = false;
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
// works on the user-interface thread.
class QtEventPump : public EventPump {
public:
    void Pump() override;
};
