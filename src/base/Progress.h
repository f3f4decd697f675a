#pragma once
#include <string>

// A progress bar: a range, a position, and whether it is visible.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void SetRange(int lower, int upper) = 0;
    virtual void SetPos(int position) = 0;
    virtual void Show(bool visible) = 0;
    // A line shown with the bar while an upload runs (percent, time, estimate); a bar without
    // such a line ignores it. It arrives before the position it was computed for.
    virtual void SetNote(const std::string& /*note*/) {}
    // Work whose amount is not known yet (the steps before a transfer's first packet): the bar
    // shows that it is busy and the line under it names the step. A later range ends it.
    virtual void SetBusy(const std::string& /*step*/) {}
    // The work has ended at `position` (the top of the range after a success): the bar stays
    // there, and `note` is the last line shown with it.
    virtual void SetEnd(int position, const std::string& /*note*/) { SetPos(position); }
};

// A progress bar that shows nothing (used where nobody watches).
class NullProgress : public Progress {
public:
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void Show(bool) override {}
};
