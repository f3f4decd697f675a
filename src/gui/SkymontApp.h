#pragma once
#include "gui/ConsoleWindow.h"

// The application object: it runs the console window modally and has no event loop of its own;
// the program ends when the console closes.
class CSkymontApp {
public:
    explicit CSkymontApp(ConsoleWindowSetup setup = {}) : m_setup(setup) {}

    // Constructs the console, runs it until it closes, and returns false: there is nothing left
    // to run after it.
    bool InitInstance();

private:
    ConsoleWindowSetup m_setup;
};
