#pragma once

// A progress bar: a range, a position, and whether it is visible.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void SetRange(int lower, int upper) = 0;
    virtual void SetPos(int position) = 0;
    virtual void Show(bool visible) = 0;
};

// A progress bar that shows nothing (used where nobody watches).
class NullProgress : public Progress {
public:
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void Show(bool) override {}
};
