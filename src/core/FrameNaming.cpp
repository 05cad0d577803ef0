#include "core/FrameNaming.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/PathText.h"
#include "platform/FolderListing.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool SameText(const char* text, const std::string& other, bool ignoreCase) {
    if (!ignoreCase) return other.compare(0, other.size(), text, other.size()) == 0;
    for (size_t i = 0; i < other.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? char(text[i] - 'A' + 'a') : text[i];
        const char b = other[i] >= 'A' && other[i] <= 'Z' ? char(other[i] - 'A' + 'a') : other[i];
        if (a != b) return false;
    }
    return true;
}

// The number spelt by digits, within 32 bits.
bool NumberOfDigits(const char* digits, size_t count, int32_t& number) {
    if (count == 0 || count > 10) return false;
    int64_t value = 0;
    for (size_t i = 0; i < count; ++i) value = value * 10 + (digits[i] - '0');
    if (value > INT32_MAX) return false;
    number = int32_t(value);
    return true;
}

// Splits a name into prefix, the digits that end it before a frame
// format's extension, and that extension.
bool SplitName(const char* name, size_t length, std::string& prefix, std::string& digits, std::string& extension,
               FrameFormat& format) {
    size_t dot = length;
    while (dot > 0 && name[dot - 1] != '.') --dot;
    if (dot == 0) return false;
    --dot;
    if (!FrameFormatOfExtension(name + dot, length - dot, true, format)) return false;
    size_t start = dot;
    while (start > 0 && IsDigit(name[start - 1])) --start;
    if (start == dot) return false;
    prefix.assign(name, start);
    digits.assign(name + start, dot - start);
    extension.assign(name + dot, length - dot);
    return true;
}

}  // namespace

FrameNaming FrameNaming::Default(FrameFormat format) {
    FrameNaming naming;
    naming.extension = FrameFormatExtension(format);
    naming.format = format;
    return naming;
}

bool FrameNaming::IsDefault() const {
    return prefix.empty() && digits == 8 && extension == FrameFormatExtension(format);
}

std::string FrameNaming::Name(int32_t number) const {
    std::string text = std::to_string(number);
    if (int(text.size()) < digits) text.insert(0, size_t(digits) - text.size(), '0');
    return prefix + text + extension;
}

bool FrameNaming::NumberOf(const char* name, size_t length, bool ignoreCase, int32_t& number) const {
    if (length < prefix.size() + extension.size() + size_t(digits)) return false;
    if (!SameText(name, prefix, ignoreCase)) return false;
    const size_t end = length - extension.size();
    if (!SameText(name + end, extension, ignoreCase)) return false;
    const char* start = name + prefix.size();
    const size_t count = end - prefix.size();
    for (size_t i = 0; i < count; ++i)
        if (!IsDigit(start[i])) return false;
    // More digits than the padding asks for only where the number needs them.
    if (count > size_t(digits) && start[0] == '0') return false;
    return NumberOfDigits(start, count, number);
}

std::string FrameNaming::Pattern() const {
    return prefix + std::string(size_t(digits), '#') + extension;
}

bool ParseFramePattern(const std::string& text, FrameNaming& naming) {
    FrameNaming parsed;
    size_t at = 0, count = 0;
    const size_t hashes = text.find('#');
    const size_t percent = text.find('%');
    if (hashes != std::string::npos && percent == std::string::npos) {
        at = hashes;
        while (at + count < text.size() && text[at + count] == '#') ++count;
        parsed.digits = int(count);
    } else if (percent != std::string::npos && hashes == std::string::npos) {
        at = percent;
        size_t i = at + 1;
        int width = 0;
        if (i < text.size() && text[i] == '0') ++i;
        while (i < text.size() && IsDigit(text[i]) && width < 100) width = width * 10 + (text[i++] - '0');
        if (i >= text.size() || text[i] != 'd') return false;
        if (text[at + 1] != '0' && width > 1) return false;  // "%4d" pads with spaces
        parsed.digits = std::max(width, 1);
        count = i + 1 - at;
    } else {
        return false;
    }
    if (parsed.digits < 1 || parsed.digits > 10) return false;
    parsed.prefix = text.substr(0, at);
    parsed.extension = text.substr(at + count);
    if (parsed.prefix.find_first_of("#%/\\") != std::string::npos) return false;
    if (!FrameFormatOfExtension(parsed.extension.data(), parsed.extension.size(), true, parsed.format)) return false;
    naming = parsed;
    return true;
}

bool FindSequences(const std::string& folder, std::vector<FoundSequence>& sequences) {
    struct Group {
        FrameNaming naming;
        std::vector<std::pair<std::string, int32_t>> numbers;  // digits as written, their number
    };
    std::map<std::string, Group> groups;  // by prefix and extension
    const bool listed = platform::ListFolder(folder, [&](const char* name, size_t length) {
        std::string prefix, digits, extension;
        FrameFormat format = FrameFormat::Bmp;
        int32_t number = 0;
        if (!SplitName(name, length, prefix, digits, extension, format)) return;
        if (!NumberOfDigits(digits.data(), digits.size(), number)) return;
        Group& group = groups[prefix + '\0' + extension];
        group.naming.prefix = prefix;
        group.naming.extension = extension;
        group.naming.format = format;
        group.numbers.emplace_back(digits, number);
    });
    sequences.clear();
    if (!listed) return false;
    for (auto& entry : groups) {
        Group& group = entry.second;
        // A number written with a leading zero tells its padding; one
        // without fits every padding up to its length. Each padding told
        // is a sequence, and so are the unpadded numbers shorter than all.
        std::set<size_t> paddings;
        size_t shortestPlain = SIZE_MAX;
        for (const auto& number : group.numbers) {
            if (number.first.size() > 1 && number.first[0] == '0')
                paddings.insert(number.first.size());
            else
                shortestPlain = std::min(shortestPlain, number.first.size());
        }
        if (shortestPlain != SIZE_MAX && (paddings.empty() || shortestPlain < *paddings.begin()))
            paddings.insert(shortestPlain);
        for (size_t padding : paddings) {
            FoundSequence found;
            found.naming = group.naming;
            found.naming.digits = int(padding);
            for (const auto& number : group.numbers)
                if (found.naming.Name(number.second) == found.naming.prefix + number.first + found.naming.extension)
                    found.range.Add(number.second);
            sequences.push_back(found);
        }
    }
    return true;
}

bool FindNamedRange(const std::string& folder, const FrameNaming& naming, FrameRange& range) {
    range = FrameRange();
    return platform::ListFolder(folder, [&](const char* name, size_t length) {
        int32_t number = 0;
        if (naming.NumberOf(name, length, platform::kFileNamesIgnoreCase, number)) range.Add(number);
    });
}

std::string NamingsText(const std::vector<FrameNaming>& namings) {
    std::string text;
    for (const FrameNaming& naming : namings)
        text += (text.empty() ? "" : "/") + std::to_string(naming.digits) + "/" + naming.prefix + "/" + naming.extension;
    return text;
}

bool ParseNamingsText(const std::string& text, std::vector<FrameNaming>& namings) {
    std::vector<std::string> fields;
    for (size_t start = 0;;) {
        const size_t slash = text.find('/', start);
        fields.push_back(text.substr(start, slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (fields.size() % 3 != 0) return false;
    namings.clear();
    for (size_t i = 0; i < fields.size(); i += 3) {
        FrameNaming naming;
        int32_t digits = 0;
        if (fields[i].empty() || fields[i].size() > 2 || !NumberOfDigits(fields[i].data(), fields[i].size(), digits) ||
            digits < 1 || digits > 10)
            return false;
        naming.digits = digits;
        naming.prefix = fields[i + 1];
        naming.extension = fields[i + 2];
        if (!FrameFormatOfExtension(naming.extension.data(), naming.extension.size(), true, naming.format)) return false;
        namings.push_back(naming);
    }
    return !namings.empty();
}
