#pragma once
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
