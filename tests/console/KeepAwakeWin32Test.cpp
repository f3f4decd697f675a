// Windows: the thread's execution state while the console writes, and after (run under Wine with
// the Windows build's other test programs).
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include "ConsoleRig.h"
#include "base/Power.h"

namespace {

// The state the thread held before this call, which asks for `state`. Asking for the keep-awake's
// own state while it is held changes nothing; asking for ES_CONTINUOUS alone ends it.
EXECUTION_STATE Probe(EXECUTION_STATE state) { return ::SetThreadExecutionState(state); }

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;

} // namespace

TEST(KeepAwakeWin32, TheExecutionStateIsSetWhileBlocksGoOutAndClearedAtTheOutcome)
{
    for (const bool rejected : {false, true}) {
        SCOPED_TRACE(rejected ? "a rejected block" : "written");
        ConsoleRig rig;
        PowerPolicy policy;
        policy.read = []() { return PowerState{true, false, -1, ""}; }; // mains
        rig.env.power = &policy;
        rig.console = std::make_unique<CSkymontDlg>(rig.view, rig.env, rig.device);
        rig.console->OnInitDialog();
        rig.Select(FwFixture("ACU_BP_J4_MAIN_1.25.fw", "ACU"));
        rig.ClickConnect();
        rig.C().OnTimer(kProbeTimer);
        ASSERT_TRUE(rig.view.uploadEnabled);
        Probe(ES_CONTINUOUS); // nothing held before the upload

        int blocks = 0;
        int awakeAtBlocks = 0;
        rig.device.OnWrite([&](FakeDevice& d, const std::vector<uint8_t>& w) {
            const bool probe = w.size() == 260 && w[3] == 0xFF && w[4] == 0xFF;
            if (w.size() == 260 && !probe) {
                ++blocks;
                awakeAtBlocks += (Probe(kAwake) & kAwake) == kAwake ? 1 : 0;
                if (rejected) {
                    d.Reply(0xE1);
                    return;
                }
            }
            rig.acu.Handle(d, w);
        });
        rig.C().OnUpload();
        EXPECT_EQ(rig.view.resultLamp, rejected ? Lamp::Red : Lamp::Cyan);
        EXPECT_GT(blocks, 0);
        EXPECT_EQ(awakeAtBlocks, blocks);
        // Cleared as the upload ended: the state held now has no ES_SYSTEM_REQUIRED.
        EXPECT_EQ(Probe(ES_CONTINUOUS) & ES_SYSTEM_REQUIRED, 0u);
        for (const auto& shown : rig.prompt.shown)
            EXPECT_EQ(shown.text.find("kept awake"), std::string::npos) << shown.text;
    }
}
#endif
