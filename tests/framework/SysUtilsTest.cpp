#include <gtest/gtest.h>

#include "framework/SysUtils.h"

namespace {

struct Conversion {
    const char* text;
    bool converts;
    int32_t value;
};

TEST(TryStrToInt, AcceptsExactlyTheNumberForms) {
    const Conversion cases[] = {
        {"00000000", true, 0},
        {"   7", true, 7},
        {"7 ", false, 0},
        {"", false, 0},
        {" ", false, 0},
        {"\t7", false, 0},
        {"-1", true, -1},
        {"-0", true, 0},
        {"+7", true, 7},
        {"+", false, 0},
        {"-", false, 0},
        {"$1F", true, 31},
        {"x1f", true, 31},
        {"X1F", true, 31},
        {"0x1F", true, 31},
        {"0X1f", true, 31},
        {"$", false, 0},
        {"0x", false, 0},
        {"-$1F", false, 0},
        {"+0x1F", false, 0},
        {"$1G", false, 0},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"$80000000", true, INT32_MIN},
        {"$FFFFFFFF", true, -1},
        {"$000000001F", true, 31},
        {"$100000000", false, 0},
        {"123456789", true, 123456789},
        {"0000000000000000000012", true, 12},
        {"1e3", false, 0},
        {"１２", false, 0},
    };
    for (const Conversion& c : cases) {
        int32_t value = 12345;
        EXPECT_EQ(TryStrToInt(c.text, value), c.converts) << '"' << c.text << '"';
        if (c.converts) {
            EXPECT_EQ(value, c.value) << '"' << c.text << '"';
        }
    }
}

TEST(TryStrToInt, StopsAtNoEmbeddedNul) {
    int32_t value;
    EXPECT_FALSE(TryStrToInt(std::string("7\0", 2), value));
}

TEST(StrToIntDef, FallsBackOnlyForTextsThatDoNotConvert) {
    EXPECT_EQ(StrToIntDef("x", -1), -1);
    EXPECT_EQ(StrToIntDef("-5", 3), -5);
}

TEST(IntToStr, PrintsPlainDecimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(6), "6");
    EXPECT_EQ(IntToStr(INT32_MIN), "-2147483648");
    EXPECT_EQ(IntToStr(2147483647), "2147483647");
}

}  // namespace
