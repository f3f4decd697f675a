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
};

// A progress bar that shows nothing (used where nobody watches).
class NullProgress : public Progress {
public:
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void Show(bool) override {}
};
