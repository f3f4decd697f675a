#pragma once
#include "console/SkymontDlg.h"

// Marks the console busy for the length of one command. A command (or timer tick) that arrives
// while another one runs, or after the program was asked to quit, does not start.
class CSkymontDlg::BusyScope {
public:
    explicit BusyScope(CSkymontDlg& console)
        : m_console(console), m_entered(!console.m_bBusy && !console.m_bQuitRequested)
    {
        if (m_entered)
            m_console.m_bBusy = true;
    }
    ~BusyScope()
    {
        if (m_entered) {
            m_console.m_bBusy = false;
            m_console.EndCommand();
        }
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    CSkymontDlg& m_console;
    bool m_entered;
};
