#include <gtest/gtest.h>

#include "UploadRig.h"
#include "support/FwFileBuilder.h"

// Inputs found by fuzzing the .fw reader, kept so that their handling stays as it is now.

// The header check answers "ERROR" for a refused class prefix, so a file whose text after the
// header is literally "ERROR" is refused the same way: nothing of the previous image stays, and
// the refusal is not mistaken for a five-character image text.
TEST(FwFileFuzzRegression, TextReadingErrorAfterTheHeaderIsRefusedAndLeavesNoImage)
{
    UploadRig rig;
    rig.Load(PatternImage(700));
    const std::string path = fixture::WriteScratchFile("body.fw", std::string("\x01\x00`@ERROR", 9));

    EXPECT_EQ(rig.loader.LoadFirmwareFile(path, 0, 0), "ERROR");

    EXPECT_EQ(rig.loader.imageLength, 0);
    EXPECT_EQ(rig.loader.checksum, 0);
}
