#pragma once
#include <string>

// The few facts about the computer and the user's folders that the upload history needs.
// One implementation file per platform.

// The computer's name; empty when it cannot be found.
std::string HostName();

// The name of the user this program runs as (the login name), in UTF-8; empty when it cannot be
// found.
std::string UserName();

// The folder where this program keeps state that outlives a session:
// $XDG_STATE_HOME/skymont (or ~/.local/state/skymont) on Linux, %LOCALAPPDATA%\skymont on Windows.
// Empty when none can be found (no home folder).
std::string ProgramStateFolder();

// Why ProgramStateFolder() is empty, in words for a message: which settings are missing.
std::string NoStateFolderReason();

// `path` in full, as the window's file dialog gives it and the user's folders show it: absolute
// (a relative path taken from the current folder) and with the system's own separators. On
// Windows as the system resolves it ("/" as "\\", "." and ".." taken out); elsewhere a relative
// path's folders as the system resolves them (links followed) and its file name as written, an
// absolute path as it is. Empty stays empty.
std::string NativePath(std::string path);
