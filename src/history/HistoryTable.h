#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "base/UploadHistory.h"

// The upload history as `skymont-cli history` lists it: a heading and one row per upload, in
// local time with its zone, each line at most `width` columns wide (a console's 80 by default, so
// that no row wraps). The file name comes last, shortened in the middle when the row has no room
// for all of it. Every text is as TerminalText gives it: no control character reaches the screen.
// `records` in the order to list them; no lines when there are none.
std::vector<std::string> HistoryTableLines(const std::vector<const UploadRecord*>& records, size_t width = 80);

// `text` in at most `columns` characters (a UTF-8 sequence counted as one): as it is when it fits,
// else its start and end around "...", the end the longer part (a file name's version and
// extension are there).
std::string ElideMiddle(const std::string& text, size_t columns);
