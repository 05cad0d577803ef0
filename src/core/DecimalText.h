// Numbers in the small texts a run keeps beside its frames (the record, the
// ledger): one spelling each, the one they are written in, so that a text
// read back is the text written.
#pragma once

#include <cstdint>
#include <string>

// Digits only, no sign, no leading zero, within 64 bits.
inline bool ParseDecimal64(const std::string& text, uint64_t& number) {
    if (text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0')) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    number = value;
    return true;
}
