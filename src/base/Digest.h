#pragma once
#include <optional>
#include <string>

// SHA-256 of a file's bytes in lower-case hex; nothing when the file cannot be read whole.
std::optional<std::string> FileSha256(const std::string& path);
