#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace scratch {

namespace {

std::unique_ptr<Folder>& Current()
{
    static std::unique_ptr<Folder> folder;
    return folder;
}

// Removes the test's folder when the test ends. A folder made outside any test goes when the
// program ends, with the static that holds it.
class Remover : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override { Current().reset(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override { Current().reset(); }
};

} // namespace

const std::string& TestFolder()
{
    static const bool listening = [] {
        ::testing::UnitTest::GetInstance()->listeners().Append(new Remover); // owned by GoogleTest
        return true;
    }();
    (void)listening;
    if (!Current())
        Current() = std::make_unique<Folder>("skymont-test");
    return Current()->Path();
}

} // namespace scratch
