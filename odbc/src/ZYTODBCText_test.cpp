/*
 * Tests the UTF-16 conversions: a table of texts that must survive encoding and decoding both
 * ways, the handling of lone surrogates and early 0 terminators, and cuts that must keep a
 * surrogate pair together.
 */
#include "ZYTODBCText.h"

#include <gtest/gtest.h>

TEST(ZYTODBCText, ConvertsBothWaysWithSurrogatePairs) {
    struct Row {
        const wchar_t* text;
        std::vector<std::uint16_t> units;
    } rows[] = {
        {L"", {}},
        {L"abc", {'a', 'b', 'c'}},
        {L"\u00FC\u20AC", {0x00FC, 0x20AC}},
        {L"\U0001F600x", {0xD83D, 0xDE00, 'x'}},
        {L"\U0010FFFF", {0xDBFF, 0xDFFF}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.units));
        EXPECT_EQ(ZYTODBCToUTF16(ZYTWString(row.text)), row.units);
        EXPECT_EQ(ZYTODBCFromUTF16(row.units.data(), static_cast<std::uint32_t>(row.units.size())),
                  ZYTWString(row.text));
    }
}

TEST(ZYTODBCText, LoneSurrogatesBecomeReplacementCharacters) {
    // Two lone halves, then a high surrogate with no unit after it; each becomes U+FFFD.
    const std::uint16_t units[] = {0xD800, 'a', 0xDC00, 0xD83D};
    EXPECT_EQ(ZYTODBCFromUTF16(units, 4), ZYTWString(L"\uFFFDa\uFFFD\uFFFD"));
    const std::uint16_t stop[] = {'a', 0, 'b'};
    // Decoding stops at the 0 unit even though dwUnits allows 3.
    EXPECT_EQ(ZYTODBCFromUTF16(stop, 3), ZYTWString(L"a"));
}

TEST(ZYTODBCText, CutsNeverSplitAPair) {
    std::vector<std::uint16_t> units = ZYTODBCToUTF16(ZYTWString(L"a\U0001F600"));
    EXPECT_EQ(ZYTODBCFitUTF16(units, 3), 3u);
    // A cut at 2 would end on D83D, so only the a is kept.
    EXPECT_EQ(ZYTODBCFitUTF16(units, 2), 1u);
    EXPECT_EQ(ZYTODBCFitUTF16(units, 1), 1u);
}
