/*
 * Turns Win32 error codes into message text. SystemErrorText asks the system for its wording,
 * trims trailing line breaks, spaces and full stops, and falls back to "error N" when no text
 * comes back. FileErrorText uses the C library's ENOENT or EACCES text for the file errors it
 * groups and the system's text for every other code.
 */
#include "base/SystemErrorText.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

std::string SystemErrorText(unsigned long error)
{
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, error, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    // FORMAT_MESSAGE_ALLOCATE_BUFFER has the system allocate the text, hence the LocalFree below;
    // a zero length or null pointer leaves the message empty.
    std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
    if (text != nullptr)
        ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(error) : message;
}

std::string FileErrorText(unsigned long error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return std::strerror(EACCES);
    default:
        break;
    }
    return SystemErrorText(error);
}
