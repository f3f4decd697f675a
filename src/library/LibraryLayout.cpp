#include "library/LibraryLayout.h"

namespace library {

bool IsWide(Wide rule, int formatCode)
{
    switch (rule) {
    case Wide::Never: return false;
    case Wide::Always: return true;
    case Wide::FromCode350: return formatCode >= 350;
    case Wide::UnlessCode110: return formatCode != 110;
    }
    return false;
}

// Page 0. Rows 7 and 8 belong to the layouts with groups.
const Rows kHeader{
    {Words(3), Number(Field::FormatCode)},
    {Words(3), Number(Field::Version)},
    {Words(1), Numbers(3)},
    {Words(2), Number(Field::HeaderA)},
    {Words(2), Number(Field::EntryCount)},
    {Words(2), Number(Field::HeaderB)},
    {Words(2), Number(Field::HeaderC), Number(Field::ItemsPerGroup)},
    {Words(2), Number(Field::GroupCount)},
};

// Page 1 of the flat layouts.
const Rows kTopCommonBlock{{Numbers(4)}, {Numbers(4)}, {Numbers(4)}, {Numbers(8)}, {Numbers(7)}};
const Rows kAntLCommonBlock{{Numbers(5)}, {Numbers(8)}, {Numbers(8)}, {Numbers(1)}};

// One page per entry; names are 18 bytes wide from format code 350 on.
const Rows kTopEntry{
    {Numbers(2)},
    {Numbers(3), Name(10, 18)},
    {Numbers(5)},
    {Numbers(4)},
    {Numbers(4)},
    {Long(), Numbers(1)},
    {Numbers(1)},
};

const Rows kAntLEntry{
    {Numbers(3), Name(10), Numbers(1)},
    {Numbers(4)},
    {Long(), Numbers(4)},
    {Numbers(2)},
};

// Two pages per entry: 80 bytes, or 84 when the last row has three numbers.
const Rows kGroupedEntry{
    {Numbers(1), Name(10), Numbers(1)},
    {Numbers(6)},
    {Numbers(6)},
    {Numbers(10)},
    {Numbers(10)},
    {Numbers(1, 3)},
};

// 86 bytes; the group's items follow on the same pages.
const Rows kGroupHead{
    {Words(3), Numbers(1), Words(1), Text(12)},
    {Numbers(1)},
    {Words(2), Numbers(1)},
    {Numbers(4)},
    {Numbers(4)},
    {Numbers(8)},
    {Numbers(5)},
    {Numbers(7)},
    {Numbers(6)},
};

// 20 bytes (4 rows) or 36 bytes (6 rows). The first number of row 2 is always stored as -1000.
const Rows kGroupItem{
    {Numbers(1)},
    {Replaced(-1000), Numbers(2)},
    {Numbers(2)},
    {Numbers(4)},
    {Numbers(2)},
    {Numbers(6)},
};

//                          formatCode version entries groups items  A   B   C
const Layout kTopLayout{{300, 300, 100, 46, 1, 52, 54, 36},
                        {FormatRule::Confirm, 350}, 6, &kTopCommonBlock, &kTopEntry, Wide::FromCode350, 0};
const Layout kAntLLayout{{200, 200, 68, 46, 1, 42, 44, 36},
                         {FormatRule::Confirm, 200}, 6, &kAntLCommonBlock, &kAntLEntry, Wide::Never, 0};
const Layout kAntJLayout{{110, 200, 68, 46, 1, 80, 86, 36},
                         {FormatRule::Confirm, 110, 160}, 8, nullptr, &kGroupedEntry, Wide::UnlessCode110, 6};
const Layout kR7Layout{{100, 200, 20, 5, 5, 80, 82, 20},
                       {FormatRule::ExactCode, 100}, 8, nullptr, &kGroupedEntry, Wide::Never, 4};
const Layout kR7QLayout{{kKeep, 200, 68, 5, 7, 84, 86, 20},
                        {FormatRule::Confirm, 150}, 8, nullptr, &kGroupedEntry, Wide::Always, 4};

} // namespace library
