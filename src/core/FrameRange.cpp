/*
 * Works out which frames a folder holds from the file names alone. A name counts when it is a
 * number in its one accepted spelling, followed directly by a known extension. The folder search
 * adds each such name to the range of its format, then settles on one format and hands back that
 * range.
 */
#include "FrameRange.h"

#include <cstdio>

#include "PathText.h"
#include "platform/FolderListing.h"

namespace {

// The digits of a frame name and the length of what follows them; false
// where the digits cannot be a frame's.
bool FrameDigits(const char* name, size_t length, int32_t& number, size_t& digits) {
    digits = 0;
    while (digits < length && name[digits] >= '0' && name[digits] <= '9') ++digits;
    // Names are padded to eight digits, and 2147483647, the largest number, has ten; the bound
    // also keeps the sum below well within 64 bits.
    if (digits < 8 || digits > 10) return false;
    // 42 is spelled "00000042"; "000000042" has a digit it does not need.
    if (digits > 8 && name[0] == '0') return false;
    int64_t value = 0;
    for (size_t i = 0; i < digits; ++i) value = value * 10 + (name[i] - '0');
    if (value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

}  // namespace

bool FrameNumberOfName(const char* name, size_t length, bool ignoreCase, int32_t& number) {
    FrameFormat format = FrameFormat::Bmp;
    int32_t found = 0;
    // The caller's number stays as it was when the name is no frame or one of another format.
    if (!FrameNumberOfName(name, length, ignoreCase, found, format) || format != FrameFormat::Bmp) return false;
    number = found;
    return true;
}

bool FrameNumberOfName(const char* name, size_t length, bool ignoreCase, int32_t& number, FrameFormat& format) {
    size_t digits = 0;
    int32_t found = 0;
    if (!FrameDigits(name, length, found, digits)) return false;
    if (!FrameFormatOfExtension(name + digits, length - digits, ignoreCase, format)) return false;
    number = found;
    return true;
}

void FrameRange::Add(int32_t number) {
    // The first number must set both ends, or the initial first of 0 would stay as the lowest.
    if (Empty()) {
        first = last = number;
    } else if (number < first) {
        first = number;
    } else if (number > last) {
        last = number;
    }
}

FrameSearch FindFrameRange(const std::string& folder, FrameRange& range, FrameFormat& format, bool formatAsked) {
    range = FrameRange();
    // One range per format, indexed by the enum's value, so a single listing serves whichever
    // format is chosen below.
    FrameRange ranges[kFrameFormats];
    const bool listed = platform::ListFolder(folder, [&ranges](const char* name, size_t length) {
        int32_t number = 0;
        FrameFormat named = FrameFormat::Bmp;
        if (FrameNumberOfName(name, length, platform::kFileNamesIgnoreCase, number, named))
            ranges[static_cast<int>(named)].Add(number);
    });
    if (!formatAsked) {
        format = FrameFormat::Bmp;
        int found = 0;
        for (int i = 0; i < kFrameFormats; ++i)
            if (!ranges[i].Empty()) ++found;
        if (ranges[static_cast<int>(FrameFormat::Bmp)].Empty()) {
            // With one format present this finds it; with several it ends on the last, which the
            // next check replaces by BMP.
            for (int i = 0; i < kFrameFormats; ++i)
                if (!ranges[i].Empty()) format = static_cast<FrameFormat>(i);
            if (listed && found > 1) {
                format = FrameFormat::Bmp;
                return FrameSearch::SeveralFormats;
            }
        }
    }
    // Tested only after the choice above, so that format is set even when the listing failed.
    if (!listed) return FrameSearch::FolderUnreadable;
    range = ranges[static_cast<int>(format)];
    return range.Empty() ? FrameSearch::NoFrames : FrameSearch::Found;
}

FrameSearch FindFrameRange(const std::string& folder, FrameRange& range) {
    FrameFormat format = FrameFormat::Bmp;
    return FindFrameRange(folder, range, format, false);
}

std::string FrameNumberText(int32_t number) {
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%08d", static_cast<int>(number));
    return std::string(text, static_cast<size_t>(length));
}
