// The simulator's answers against the tool's reply windows on a busy machine, on a virtual clock:
// the console's upload runs against skymont-sim's device model, and every time the simulator or
// the tool has to be woken up (for a byte that arrived, or for a timer) it runs some milliseconds
// late, as a program does on a loaded two-core machine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "console/ConsoleRig.h"
#include "sim/AcuModel.h"
#include "support/FwxBuilder.h"

using testing::ElementsAre;

namespace {

// Links the fake device to the device model. A written request reaches the model wakeUpMs later;
// a lone handshake byte that the model holds is answered by a timer that fires wakeUpMs late; a
// reply reaches the tool wakeUpMs after the model sent it.
struct BusyMachine {
    sim::AcuModel model;
    uint32_t wakeUpMs;

    void Attach(FakeDevice& device, VirtualClock& clock)
    {
        device.OnWrite([this, &clock](FakeDevice& d, const std::vector<uint8_t>& written) {
            const sim::Micros arrived = static_cast<sim::Micros>(clock.NowMs() + wakeUpMs) * 1000;
            model.Feed(written.data(), written.size(), arrived);
            model.Tick(arrived);
            // The tool's requests are whole writes, so what is still pending is a held handshake.
            if (const auto deadline = model.NextDeadline())
                model.Tick(*deadline + static_cast<sim::Micros>(wakeUpMs) * 1000);
            while (const auto due = model.NextReplyDue()) {
                const std::vector<uint8_t> bytes = model.TakeReplies(*due);
                const uint32_t at = static_cast<uint32_t>(*due / 1000) + wakeUpMs;
                d.Reply(bytes, at - clock.NowMs());
            }
        });
    }
};

// A firmware container for the family, with a different image for each bootloader generation.
std::string Container(const std::string& fileName, const std::string& product)
{
    FwxBuilder b;
    b.product = product;
    b.fwa.plain = Image(700, 1);
    b.fwx.plain = Image(600, 2);
    return fixture::WriteScratchFile(fileName, b.Text());
}

// The upload of an LN ACU's main processor with a new bootloader failed now and then in the
// end-to-end tests: "The program is uploading....." and "Unknown Error!", no block sent. The
// handshake before the upload waits 30 reads of 2 ms for its answer. The simulator held every
// lone handshake byte 10 ms in case an identification byte followed, and then needed one more
// wake-up to answer; on a busy machine that spent the window and the answer came too late.
TEST(SimulatorOnABusyMachine, AnswersThePreUploadHandshakeInTime)
{
    struct Case {
        const char* what;
        const char* file;
        const char* product;
        int family;
        sim::Micros holdUs;
        bool written;
    };
    const Case cases[] = {
        {"LN, handshake held 10 ms", "LN_MAIN_1.50.fwx", "LN_", 4, 10000, false},
        {"LN, as skymont-sim answers", "LN_MAIN_1.50.fwx", "LN_", 4, sim::kTerminalHoldUs, true},
        // The X family asks the bootloader's generation by identification: its two bytes still
        // make one request without the hold.
        {"X, as skymont-sim answers", "XSERIES_MAIN_1.50.fwx", "X_", 5, sim::kTerminalHoldUs, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConsoleRig rig;
        sim::AcuConfig config;
        config.family = c.family;
        config.newBootloader = true;
        config.holdUs = c.holdUs;
        BusyMachine machine{sim::AcuModel(config), 20};
        machine.Attach(rig.device, rig.clock);

        rig.Select(Container(c.file, c.product));
        ASSERT_EQ(rig.C().m_bConnected, 1);
        for (int tick = 0; tick < 5 && !rig.view.uploadEnabled; ++tick)
            rig.C().OnTimer(kProbeTimer);
        const sim::AcuStats& stats = machine.model.Stats();
        if (!c.written) {
            // Every handshake answer comes after its window. Late answers are read and dropped, so
            // the probe never takes one for the answer to the next request: the target is never
            // seen, UPLOAD is never offered, and nothing is sent. (Before late answers were
            // dropped, a stale answer let the probe pass and the upload then ended "Unknown
            // Error!" with no block.)
            EXPECT_FALSE(rig.view.uploadEnabled);
            EXPECT_EQ(stats.blockPackets, 0);
            continue;
        }
        ASSERT_TRUE(rig.view.uploadEnabled);
        rig.C().OnUpload();

        EXPECT_THAT(rig.view.uploadTexts,
                    ElementsAre("The program is uploading.....", "The uploaded program is successfully written."));
        EXPECT_EQ(stats.blockPackets, c.written ? 4 : 0);
        if (c.written) {
            // The image of the new bootloader went into the main processor.
            ASSERT_TRUE(machine.model.LastTarget().has_value());
            const auto& image = machine.model.Images().at(*machine.model.LastTarget());
            EXPECT_EQ(std::string(image.bytes.begin(), image.bytes.begin() + 600), Image(600, 2));
        }
    }
}

} // namespace
