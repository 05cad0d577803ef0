#include "PathText.h"

#include <cstdio>

bool EndsWithSeparator(const std::string& text, char separator, LeadBytePredicate isLeadByte) {
    if (text.empty() || text.back() != separator) return false;
    // Only the run of lead-range bytes right before the final byte matters:
    // an odd run means the last lead byte pairs with the separator byte.
    size_t run = 0;
    for (size_t i = text.size() - 1; i > 0 && isLeadByte(static_cast<uint8_t>(text[i - 1])); --i) ++run;
    return run % 2 == 0;
}

std::string StripTrailingSeparator(const std::string& text, char separator, LeadBytePredicate isLeadByte) {
    if (!EndsWithSeparator(text, separator, isLeadByte)) return text;
    return text.substr(0, text.size() - 1);
}

bool IsShiftJisLeadByte(uint8_t byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

std::string FrameFileName(int32_t number) {
    char name[32];
    int length = std::snprintf(name, sizeof name, "%08d.bmp", static_cast<int>(number));
    return std::string(name, static_cast<size_t>(length));
}

bool SameLetters(const char* text, const char* lowerCase, size_t length, bool ignoreCase) {
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (ignoreCase && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerCase[i]) return false;
    }
    return true;
}
