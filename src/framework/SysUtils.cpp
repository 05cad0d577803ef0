/*
 * Converts between text and 32-bit integers. TryStrToInt skips blanks, picks the base from the
 * prefix and hands the rest to ParseHex or ParseDecimal, which set value only on success;
 * StrToIntDef turns a refusal into the fallback.
 */
#include "SysUtils.h"

#include <cstdio>

namespace {

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'f') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') value = c - 'A' + 10;
    return value < base ? value : -1;
}

// Hexadecimal: at most eight significant digits, leading zeros free.
bool ParseHex(const char* p, const char* end, int32_t& value) {
    if (p == end) return false;
    uint32_t bits = 0;
    int significant = 0;
    for (; p != end; ++p) {
        int digit = DigitValue(*p, 16);
        if (digit < 0) return false;
        // Counting starts at the first nonzero digit: 000000001 counts one and passes, 100000000
        // counts nine and fails.
        if (bits != 0 || digit != 0) ++significant;
        if (significant > 8) return false;
        bits = (bits << 4) | static_cast<uint32_t>(digit);
    }
    value = static_cast<int32_t>(bits);
    return true;
}

bool ParseDecimal(const char* p, const char* end, bool negative, int32_t& value) {
    if (p == end) return false;
    // Accumulate the magnitude; -2147483648 has one more than the positive range.
    const uint32_t limit = negative ? 2147483648u : 2147483647u;
    uint32_t magnitude = 0;
    for (; p != end; ++p) {
        int digit = DigitValue(*p, 10);
        if (digit < 0) return false;
        // Tested before multiplying, so magnitude can't wrap. For 2147483648 without a minus, the
        // last digit gives (2147483647 - 8) / 10 = 214748363, less than the 214748364 gathered, so
        // it is refused.
        if (magnitude > (limit - static_cast<uint32_t>(digit)) / 10) return false;
        magnitude = magnitude * 10 + static_cast<uint32_t>(digit);
    }
    // Negated while unsigned, because 2147483648 has no positive int32_t.
    value = negative ? static_cast<int32_t>(0u - magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

}  // namespace

bool TryStrToInt(const AnsiString& text, int32_t& value) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p != end && *p == ' ') ++p;
    if (p == end) return false;
    if (*p == '$' || *p == 'x' || *p == 'X') return ParseHex(p + 1, end, value);
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return ParseHex(p + 2, end, value);
    bool negative = *p == '-';
    // A lone sign leaves p at end, which ParseDecimal refuses.
    if (*p == '-' || *p == '+') ++p;
    return ParseDecimal(p, end, negative, value);
}

int32_t StrToIntDef(const AnsiString& text, int32_t fallback) {
    int32_t value;
    return TryStrToInt(text, value) ? value : fallback;
}

AnsiString IntToStr(int32_t value) {
    char buffer[16];
    int length = std::snprintf(buffer, sizeof buffer, "%i", static_cast<int>(value));
    return AnsiString(buffer, static_cast<size_t>(length));
}
