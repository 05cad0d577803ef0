#include "FrameRange.h"

#include <cstdio>

#include "PathText.h"
#include "platform/FolderListing.h"

bool FrameNumberOfName(const char* name, size_t length, bool ignoreCase, int32_t& number) {
    constexpr size_t kExtension = 4;  // ".bmp"
    size_t digits = 0;
    while (digits < length && name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (digits < 8 || digits > 10 || length != digits + kExtension) return false;
    if (digits > 8 && name[0] == '0') return false;
    if (!SameLetters(name + digits, ".bmp", kExtension, ignoreCase)) return false;
    int64_t value = 0;
    for (size_t i = 0; i < digits; ++i) value = value * 10 + (name[i] - '0');
    if (value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

void FrameRange::Add(int32_t number) {
    if (Empty()) {
        first = last = number;
    } else if (number < first) {
        first = number;
    } else if (number > last) {
        last = number;
    }
}

FrameSearch FindFrameRange(const std::string& folder, FrameRange& range) {
    range = FrameRange();
    const bool listed = platform::ListFolder(folder, [&range](const char* name, size_t length) {
        int32_t number = 0;
        if (FrameNumberOfName(name, length, platform::kFileNamesIgnoreCase, number)) range.Add(number);
    });
    if (!listed) return FrameSearch::FolderUnreadable;
    return range.Empty() ? FrameSearch::NoFrames : FrameSearch::Found;
}

std::string FrameNumberText(int32_t number) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%08d", static_cast<int>(number));
    return std::string(text, static_cast<size_t>(length));
}
