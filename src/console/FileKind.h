#pragma once
#include <string>

#include "base/FileName.h"

// The kinds of file TARGET FILE reads, told apart by the file name's extension: "ilf" exactly as
// typed is a library; "fw", "rom", "fwx" and "fwp" in any case are firmware files, ROM text files,
// descriptors and packages. Anything else loads nothing.
enum class FileKind { Library, Fw, Rom, Fwx, Fwp, Other };

FileKind FileKindOf(const std::string& path);


// The program's base name as the dialogs' titles use it: the executable's file name without its
// extension (".exe" on Windows; Linux programs have none).
std::string ProgramBaseNameOf(std::string fileName);
