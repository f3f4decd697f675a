// The Windows console: virtual-terminal processing turned on where the console has it, the line
// drawn in place with a carriage return and spaces and fitted to the console's width, text through
// the console's wide-character output, and questions answered with the buttons' first letters.
#include "cli/Terminal.h"

#include <algorithm>
#include <cstdlib>
#include <io.h>
#include <windows.h>

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {

// The console behind `stream`, or nullptr when it goes to a file or pipe.
HANDLE ConsoleOf(std::FILE* stream)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !::GetConsoleMode(handle, &mode))
        return nullptr;
    return handle;
}

HANDLE g_restoreHandle = nullptr;
DWORD g_restoreMode = 0;

} // namespace

AnswerKeys TerminalAnswerKeys() { return AnswerKeys::FirstLetters; }

LineDrawing PrepareLineDrawing(std::FILE* stream)
{
    const HANDLE console = ConsoleOf(stream);
    if (!console)
        return LineDrawing{true, 0}; // a file or pipe: no line is drawn in place there
    // Virtual-terminal processing on where the console has it (the board of several ports moves
    // its lines with escapes); consoles before Windows 10 refuse the mode. The console gets its
    // own mode back at exit.
    DWORD mode = 0;
    ::GetConsoleMode(console, &mode);
    if (!(mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) &&
        ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) && !g_restoreHandle) {
        g_restoreHandle = console;
        g_restoreMode = mode;
        std::atexit([] { ::SetConsoleMode(g_restoreHandle, g_restoreMode); });
    }
    // The line drawn in place needs no escape, though: a console may take the mode and still show
    // an escape as text (Wine's does), so it is redrawn after a carriage return, with spaces over
    // what the line before it left, and fitted to the console's width so that it never wraps.
    LineDrawing drawing{false, 0};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(console, &info)) {
        const int window = info.srWindow.Right - info.srWindow.Left + 1;
        drawing.columns = std::max(0, std::min<int>(window, info.dwSize.X));
    }
    return drawing;
}

void WriteText(std::FILE* stream, const std::string& text)
{
    const HANDLE console = ConsoleOf(stream);
    if (!console || text.empty()) {
        // Redirected: UTF-8, byte for byte.
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
        return;
    }
    // What the C library holds goes first, then the text as UTF-16, which the console shows
    // whatever its code page.
    std::fflush(stream);
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        std::fflush(stream);
    }
}
