#include <gtest/gtest.h>

#include "core/Averaging.h"
#include "core/PathText.h"

namespace {

bool NoLeadBytes(uint8_t) { return false; }

TEST(StripTrailingSeparator, ReadsShiftJisCharacterByCharacter) {
    struct Case {
        const char* label;
        std::string text;
        std::string stripped;
    };
    const Case cases[] = {
        {"one separator", "C:\\001\\", "C:\\001"},
        {"none", "C:\\001", "C:\\001"},
        {"two: only the last goes", "C:\\001\\\\", "C:\\001\\"},
        {"drive root", "C:\\", "C:"},
        {"empty", "", ""},
        {"lone separator", "\\", ""},
        {"trailing slash stays", "C:\\a/", "C:\\a/"},
        {"blank stays", "C:\\a\\ ", "C:\\a\\ "},
        {"ends in 表", "C:\\\x95\x5C", "C:\\\x95\x5C"},
        {"ends in ソ", "C:\\\x83\x5C", "C:\\\x83\x5C"},
        {"ソ then separator", "C:\\\x83\x5C\\", "C:\\\x83\x5C"},
        {"two double-byte chars then separator", "C:\\\x81\x81\\", "C:\\\x81\x81"},
        {"lead byte pairs with a lead-range trail", "C:\\\x81\x81\x81\\", "C:\\\x81\x81\x81\\"},
        {"upper lead range", "C:\\\xE0\x5C", "C:\\\xE0\x5C"},
        {"above the lead ranges", "C:\\\xFD\\", "C:\\\xFD"},
        {"half-width katakana is single-byte", "C:\\\xB1\\", "C:\\\xB1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StripTrailingSeparator(c.text, '\\', &IsShiftJisLeadByte), c.stripped) << c.label;
}

TEST(StripTrailingSeparator, SingleByteCodePageTakesEveryFinalSeparator) {
    EXPECT_EQ(StripTrailingSeparator("C:\\\x95\\", '\\', &NoLeadBytes), "C:\\\x95");
    EXPECT_EQ(StripTrailingSeparator("/tmp/a/", '/', &NoLeadBytes), "/tmp/a");
}

TEST(ShiftJisLeadBytes, CoverExactlyTheTwoRanges) {
    for (int byte = 0; byte < 256; ++byte) {
        bool lead = (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        EXPECT_EQ(IsShiftJisLeadByte(static_cast<uint8_t>(byte)), lead) << byte;
    }
}

TEST(FrameFileName, PadsToEightDigitsAndKeepsLongerNumbers) {
    EXPECT_EQ(FrameFileName(0), "00000000.bmp");
    EXPECT_EQ(FrameFileName(42), "00000042.bmp");
    EXPECT_EQ(FrameFileName(123456789), "123456789.bmp");
    EXPECT_EQ(FrameFileName(2147483647), "2147483647.bmp");
}

TEST(AverageBytes, TruncatesTheMeanOfEveryPair) {
    // Every byte pair, and lengths around the vector width so the tail runs too.
    std::vector<uint8_t> a, b;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            a.push_back(static_cast<uint8_t>(x));
            b.push_back(static_cast<uint8_t>(y));
        }
    for (size_t count : {a.size() - 3, size_t{15}, size_t{17}, size_t{1}, size_t{0}}) {
        std::vector<uint8_t> out(count + 1, 0xAB);
        AverageBytes(out.data(), a.data() + 3, b.data() + 3, count);
        for (size_t i = 0; i < count; ++i)
            ASSERT_EQ(out[i], (a[i + 3] + b[i + 3]) >> 1) << "byte " << i << " of " << count;
        EXPECT_EQ(out[count], 0xAB) << "wrote past the end";
    }
    const uint8_t x[] = {255, 0, 100, 255}, y[] = {254, 1, 200, 255}, expected[] = {254, 0, 150, 255};
    uint8_t out[4];
    AverageBytes(out, x, y, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(expected, expected + 4));
}

}  // namespace
