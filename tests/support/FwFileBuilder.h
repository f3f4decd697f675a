#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Builders for firmware image files as they arrive from the field, and a scratch folder for them.
namespace fixture {

// The scrambled form of a plain hex text, as it follows the 4-byte header of a .fw file.
std::string ScrambleFwText(const std::string& hexText);

// A whole .fw file: the class prefix ("ACU" / "CTR"), the erase flag character ('1' = erase) and
// the image as hex text (two digits per byte), scrambled.
std::string FwFile(const std::string& classPrefix, char eraseFlag, const std::string& plainImage,
                   bool upperCaseHex = true);

// One ROM text token: a 7-character address column followed by the word as 4 upper-case hex digits.
std::string RomToken(unsigned index, uint16_t word);

// A ROM text file holding the words in order, one token per line.
std::string RomFile(const std::vector<uint16_t>& words);

// Writes bytes into a file of the test's scratch folder and returns its path.
std::string WriteScratchFile(const std::string& name, const std::string& bytes);

// A path in the scratch folder where no file exists.
std::string MissingScratchFile(const std::string& name);

// A FIFO in the scratch folder that nobody writes to: a reader that opened and read it would wait
// for ever.
std::string ScratchFifo(const std::string& name);

// A file of `size` bytes (zeros, sparse: it takes no disk space) in the scratch folder.
std::string SparseScratchFile(const std::string& name, uint64_t size);

} // namespace fixture
