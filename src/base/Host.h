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

// `path` with the system's own separators, as the user's folders show them: on Windows each "/"
// becomes "\\" (the same path to the system); elsewhere the path as it is.
std::string NativePath(std::string path);
