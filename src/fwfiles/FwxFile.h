#pragma once
#include <cstdint>
#include <string>

#include "base/Env.h"
#include "base/Progress.h"
#include "fwfiles/FwDescriptors.h"

// The warning shown when a .fwx file's structure version is not 1.00 (the read goes on).
extern const std::string kFwxStructureWarning;

// The combined result code of a .fwx read, one digit per step from the units upward: the file
// object, the node, the FWA container's fields, the FWA decode (only -2 and below count), the FWX
// container's fields, the FWX decode (only -2 and below count).
int ComputeFwxResult(CGenerateFwxAlg& file);

// Reads a .fwx file's text into 'out' (a freshly constructed descriptor): parses the JSON, computes
// m_nResult on a worker thread while this thread drives 'bar' (may be null) from the containers'
// progress every 50 ms and keeps the event pump going, then shows the signature error the worker
// met and the structure-version warning. Returns true when the caller should take the descriptor
// (m_nResult 0, or an unsupported structure version after the warning), false when the file is
// abandoned.
bool ReadFwxFile(const std::string& fileText, Progress* bar, const Env& env, CGenerateFwxAlg& out);

// The largest .fwx file: two Base64 images of at most 131072 bytes (174 764 characters each), their
// signatures and a few short fields. 1 MiB leaves room for any white space or escapes a writer adds.
inline constexpr uint64_t kFwxFileLimit = 1u << 20;

// Reads a .fwx file's text for ReadFwxFile. A file that cannot be opened is reported with the
// firmware loader's file-failed text; a path that is no regular file, or a file larger than
// kFwxFileLimit, with the refusal text. False (the message shown) when there is no text to read.
bool ReadFwxText(const std::string& path, const std::string& fileName, const Env& env, std::string& text);

// Why a read that ReadFwxFile abandoned was abandoned, in words: the first step of the read that
// failed (not JSON, a missing or mistyped field, a signature or checksum mismatch).
std::string FwxRefusalReason(const CGenerateFwxAlg& file);

// The message for an abandoned file: its name and the reason.
std::string FwxRefusalText(const std::string& fileName, const std::string& reason);
