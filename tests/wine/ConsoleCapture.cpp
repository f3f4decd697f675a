// skymont-consolecapture.exe OUT COLUMNS PROGRAM [ARGS...]: runs PROGRAM in a console of its own
// that is COLUMNS wide, with no input, and writes what the console then shows into OUT (UTF-8,
// one line a row, trailing blanks dropped), then the program's exit status as a last line
// "exit N". What a Windows console shows of a program's output is what this reads back from the
// console's own cells: an escape sequence that the console did not act on is there as text.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

std::string Utf8(const std::wstring& text)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring Quoted(const std::wstring& arg)
{
    std::wstring out = L"\"";
    for (wchar_t c : arg) {
        if (c == L'"')
            out += L'\\';
        out += c;
    }
    return out + L"\"";
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: skymont-consolecapture OUT COLUMNS PROGRAM [ARGS...]\n");
        return 2;
    }
    const std::wstring outPath = argv[1];
    const SHORT columns = static_cast<SHORT>(_wtoi(argv[2]));
    std::wstring command;
    for (int i = 3; i < argc; ++i)
        command += (command.empty() ? L"" : L" ") + Quoted(argv[i]);

    ::FreeConsole();
    if (!::AllocConsole()) {
        std::fprintf(stderr, "skymont-consolecapture: no console (%lu)\n", ::GetLastError());
        return 2;
    }
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    const HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        &inherit, OPEN_EXISTING, 0, nullptr);
    const HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                         OPEN_EXISTING, 0, nullptr);
    // COLUMNS wide, room for many rows; the window as wide as the buffer.
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(screen, &info)) {
        std::fprintf(stderr, "skymont-consolecapture: the console has no screen buffer (no display?)\n");
        return 2;
    }
    SMALL_RECT window{0, 0, static_cast<SHORT>(std::min<SHORT>(columns, info.dwSize.X) - 1), 24};
    ::SetConsoleWindowInfo(screen, TRUE, &window);
    ::SetConsoleScreenBufferSize(screen, COORD{columns, 300});
    window = SMALL_RECT{0, 0, static_cast<SHORT>(columns - 1), 24};
    ::SetConsoleWindowInfo(screen, TRUE, &window);

    STARTUPINFOW start{};
    start.cb = sizeof(start);
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = nothing;
    start.hStdOutput = screen;
    start.hStdError = screen;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        std::fprintf(stderr, "skymont-consolecapture: cannot start the program (%lu)\n", ::GetLastError());
        return 2;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);

    ::GetConsoleScreenBufferInfo(screen, &info);
    std::string shown;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring cells(static_cast<size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ::ReadConsoleOutputCharacterW(screen, cells.data(), info.dwSize.X, COORD{0, row}, &read);
        cells.resize(read);
        cells.erase(cells.find_last_not_of(L' ') + 1);
        shown += Utf8(cells) + "\n";
    }
    shown += "columns " + std::to_string(info.dwSize.X) + "\nexit " + std::to_string(status) + "\n";
    FILE* out = _wfopen(outPath.c_str(), L"wb");
    if (!out)
        return 2;
    std::fwrite(shown.data(), 1, shown.size(), out);
    std::fclose(out);
    return 0;
}
