/*
 * Checks that FirmwareSlots bounds each of its three indexes over a two by two by five slot array,
 * throwing std::out_of_range, and that the ImageSlots base it converts to reaches the same slots.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "image/FirmwareSlots.h"

namespace {

// A holder that only remembers the stored image it was given.
struct RecordingHolder {
    std::string stored;
    void SetImageFromScrambled(const std::string& image) { stored = image; }
};

TEST(FirmwareSlots, AnIndexOutsideTheSlotsIsRefusedInsteadOfReachingAnotherSlot)
{
    FirmwareSlots<RecordingHolder> slots;
    struct Index {
        int kind, port, config;
    };
    for (const Index& i : {Index{-1, 0, 0}, Index{2, 0, 0}, Index{0, -1, 0}, Index{0, 2, 0}, Index{0, 0, -1},
                           Index{0, 0, 5}, Index{1, 1, 5}})
        EXPECT_THROW(slots.at(i.kind, i.port, i.config), std::out_of_range) << i.kind << i.port << i.config;
    // The largest valid index, 1 1 4, is the array's own element, not a copy.
    EXPECT_EQ(&slots.at(1, 1, 4), &slots.slot[1][1][4]);
    EXPECT_EQ(&slots.at(0, 0, 0), &slots.slot[0][0][0]);
}

TEST(FirmwareSlots, TheReadersViewReachesTheSameSlots)
{
    FirmwareSlots<RecordingHolder> slots;
    slots.ForEach([](FirmwareSlot<RecordingHolder>& s) { s.version = 1.5f; });
    ImageSlots& view = slots;
    view.SetImageFromScrambled(1, 0, 3, "stored");
    view.Record(1, 0, 3).path = "a.fwp";
    // ClearVersions must zero the 1.5 set in every slot.
    view.ClearVersions();
    EXPECT_EQ(slots.at(1, 0, 3).loader.stored, "stored");
    EXPECT_EQ(slots.at(1, 0, 3).path, "a.fwp");
    // A neighbouring slot stays untouched, so the view writes only the addressed one.
    EXPECT_TRUE(slots.at(0, 0, 3).loader.stored.empty());
    slots.ForEach([](FirmwareSlot<RecordingHolder>& s) { EXPECT_EQ(s.version, 0.0f); });
}

} // namespace
