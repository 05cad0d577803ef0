#include "Ledger.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "DecimalText.h"
#include "PathText.h"
#include "platform/TemporaryName.h"

const char kLedgerName[] = ".zeft-ledger.txt";
const char kLedgerPlacedLine[] = "placed\n";

namespace {

const char kVersionLine[] = "ZEFT ledger ";
const char kPartPrefix[] = ".zeft-ledger-";
const char kPartSuffix[] = ".txt";

bool ParseFrame(const std::string& text, int32_t& frame) {
    uint64_t value = 0;
    // The 64-bit parse comes first, so a number too large for a frame is refused here and not cut
    // down by the cast.
    if (!ParseDecimal64(text, value) || value > INT32_MAX) return false;
    frame = static_cast<int32_t>(value);
    return true;
}

// The first count words of a line's value at single spaces; the rest, spaces and all, is the last.
std::vector<std::string> Words(const std::string& value, size_t count) {
    std::vector<std::string> words;
    size_t start = 0;
    // Stops one word early so that the last keeps its spaces: with a count of 5, "0 1 7 9 /my
    // frames/" ends in "/my frames/". Fewer spaces give fewer words, which the callers check.
    while (words.size() + 1 < count) {
        const size_t space = value.find(' ', start);
        if (space == std::string::npos) break;
        words.push_back(value.substr(start, space - start));
        start = space + 1;
    }
    words.push_back(value.substr(start));
    return words;
}

bool IsFolderText(const std::string& text) {
    // The length 3 is needed because the set starts with a NUL, which would otherwise end the
    // literal at once.
    return !text.empty() && text.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

bool IsTemporary(const std::string& name) {
    return platform::IsTemporaryFileName(name.data(), name.size(), false);
}

bool SamePartner(const Ledger::Partner& a, const Ledger::Partner& b) {
    return a.sample == b.sample && a.size == b.size && a.digest == b.digest && a.text == b.text &&
           a.identified == b.identified && a.volume == b.volume && a.file == b.file;
}

bool IsSample(const std::string& name) { return name == "-" || IsFrameFileName(name); }

// A name's parts about the number that ends it before its extension: what
// comes before the digits, the digits, and the extension (empty for a
// version 1 name of digits alone). Views of it: the ledger's order asks for
// them at every comparison.
struct NameParts {
    std::string_view prefix, digits, extension;
};

NameParts PartsOf(std::string_view name) {
    size_t end = name.rfind('.');
    if (end == std::string_view::npos) end = name.size();
    size_t start = end;
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9') --start;
    return {name.substr(0, start), name.substr(start, end - start), name.substr(end)};
}

// Bytes a line could not hold as they are (spaces part its words) are
// written as "%XX"; the job's own names have none, and read as ever.
bool NeedsEscape(unsigned char c) { return c <= ' ' || c == '%' || c == 0x7f; }

std::string Escaped(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : name) {
        if (NeedsEscape(c)) {
            text += '%';
            text += kHex[c >> 4];
            text += kHex[c & 15];
        } else {
            text += char(c);
        }
    }
    return text;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// False for a text Escaped would not have written.
bool Unescaped(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (NeedsEscape(static_cast<unsigned char>(text[i]))) return false;
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0 || !NeedsEscape(static_cast<unsigned char>(high * 16 + low))) return false;
        name += char(high * 16 + low);
        i += 2;
    }
    return true;
}

// "%08d": eight digits, more only for a number that needs them.
size_t DigitsOf(const std::string& name) {
    size_t digits = 0;
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    return digits;
}

int32_t NumberOfDigits(const std::string& digits) {
    if (digits.size() < 8 || digits.size() > 10 || (digits.size() > 8 && digits[0] == '0')) return -1;
    int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value > INT32_MAX ? -1 : static_cast<int32_t>(value);
}

}  // namespace

std::string PartLedgerName(int32_t last) {
    char name[40];
    const int length = std::snprintf(name, sizeof name, "%s%08d%s", kPartPrefix, static_cast<int>(last), kPartSuffix);
    return std::string(name, static_cast<size_t>(length));
}

bool IsLedgerFileName(const char* name, size_t length, bool ignoreCase, int32_t& last) {
    last = -1;
    const size_t own = std::strlen(kLedgerName);
    if (length == own && SameLetters(name, kLedgerName, own, ignoreCase)) return true;
    const size_t prefix = std::strlen(kPartPrefix), suffix = std::strlen(kPartSuffix);
    if (length < prefix + 8 + suffix || length > prefix + 10 + suffix) return false;
    if (!SameLetters(name, kPartPrefix, prefix, ignoreCase) ||
        !SameLetters(name + length - suffix, kPartSuffix, suffix, ignoreCase))
        return false;
    const int32_t number = NumberOfDigits(std::string(name + prefix, length - prefix - suffix));
    if (number < 0) return false;
    last = number;
    return true;
}

int32_t FrameOfFileName(const std::string& name) {
    const size_t digits = DigitsOf(name);
    if (digits + 2 > name.size() || name.size() - digits > 9 || name[digits] != '.') return -1;
    for (size_t i = digits + 1; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return -1;
    }
    return NumberOfDigits(name.substr(0, digits));
}

bool IsFrameFileName(const std::string& name) {
    if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
    const NameParts parts = PartsOf(name);
    if (parts.digits.empty() || parts.extension.size() < 2 || parts.extension.size() > 9) return false;
    const size_t zeros = std::min(parts.digits.find_first_not_of('0'), parts.digits.size() - 1);
    int32_t frame = 0;
    if (!ParseFrame(std::string(parts.digits.substr(zeros)), frame)) return false;  // a frame number is of 32 bits
    for (size_t i = 1; i < parts.extension.size(); ++i) {
        const char c = parts.extension[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

bool FrameNameOrder::operator()(const std::string& a, const std::string& b) const {
    const NameParts partsA = PartsOf(a), partsB = PartsOf(b);
    if (partsA.prefix != partsB.prefix) return partsA.prefix < partsB.prefix;
    // The numbers as numbers: their digits without leading zeros, then the padding.
    const size_t zerosA = std::min(partsA.digits.find_first_not_of('0'), partsA.digits.size());
    const size_t zerosB = std::min(partsB.digits.find_first_not_of('0'), partsB.digits.size());
    const size_t lengthA = partsA.digits.size() - zerosA, lengthB = partsB.digits.size() - zerosB;
    if (lengthA != lengthB) return lengthA < lengthB;
    const int digits = partsA.digits.compare(zerosA, lengthA, partsB.digits, zerosB, lengthB);
    if (digits != 0) return digits < 0;
    if (partsA.digits.size() != partsB.digits.size()) return partsA.digits.size() < partsB.digits.size();
    return partsA.extension < partsB.extension;
}

size_t Ledger::PartnerIndex(const Partner& partner) {
    // Entries hold indexes into partners, so a new partner goes at the end and the existing ones
    // keep their places.
    for (size_t i = 0; i < partners.size(); ++i)
        if (SamePartner(partners[i], partner)) return i;
    partners.push_back(partner);
    return partners.size() - 1;
}

std::vector<size_t> Ledger::DropUnusedPartners() {
    std::vector<size_t> renumbered(partners.size(), SIZE_MAX);
    std::vector<Partner> used;
    for (auto& [name, entry] : entries) {
        (void)name;
        if (entry.partner >= partners.size()) continue;
        size_t& index = renumbered[entry.partner];
        if (index == SIZE_MAX) {
            index = used.size();
            used.push_back(partners[entry.partner]);
        }
        entry.partner = index;
    }
    partners = std::move(used);
    return renumbered;
}

std::string LedgerPartnerLine(size_t index, const Ledger::Partner& partner) {
    if (!IsFolderText(partner.text) || !IsSample(partner.sample))
        throw std::invalid_argument("a ledger's folder text is empty or holds a NUL or a line break, or its sample no frame's name");
    return "partner=" + std::to_string(index) + " " + Escaped(partner.sample) + " " + std::to_string(partner.size) + " " +
           partner.digest.Hex() + " " + partner.text + "\n";
}

std::string LedgerEntryLine(const std::string& name, const Ledger::Entry& entry, size_t partners) {
    if (!IsFrameFileName(name) || entry.partner >= partners ||
        (!entry.temporary.empty() && !IsTemporary(entry.temporary)))
        throw std::invalid_argument("a ledger entry names no frame's file, no partner or no temporary");
    return "file=" + Escaped(name) + " " + std::to_string(entry.size) + " " + entry.digest.Hex() + " " +
           std::to_string(entry.partner) + (entry.temporary.empty() ? "" : " " + entry.temporary) + "\n";
}

std::string LedgerRunLine(int32_t first, int32_t last) {
    if (first < 0 || last < first) throw std::invalid_argument("a part's range is not a range of frames");
    return "run=" + std::to_string(first) + " " + std::to_string(last) + "\n";
}

std::string LedgerGoneLine(const std::string& name) {
    if (!IsFrameFileName(name)) throw std::invalid_argument("a ledger line names no frame's file");
    return "gone=" + Escaped(name) + "\n";
}

namespace {

template <typename Take>
void EachLine(const Ledger& ledger, Take take) {
    for (size_t i = 0; i < ledger.partners.size(); ++i) take(LedgerPartnerLine(i, ledger.partners[i]));
    for (const auto& [name, entry] : ledger.entries) take(LedgerEntryLine(name, entry, ledger.partners.size()));
}

}  // namespace

std::string FormatLedger(const Ledger& ledger) {
    // Sized first: a ledger of many frames is the largest block a run in
    // place asks for, and a text doubling as it grows would ask for it twice over.
    std::string version = kVersionLine + std::to_string(Ledger::kVersion) + "\n";
    if (ledger.last >= 0) version += LedgerRunLine(ledger.first, ledger.last);
    size_t size = version.size();
    EachLine(ledger, [&](const std::string& line) { size += line.size(); });
    std::string text;
    text.reserve(size);
    text += version;
    EachLine(ledger, [&](const std::string& line) { text += line; });
    return text;
}

LedgerParser::LedgerParser(Keep keep) : keep_(std::move(keep)) {}

std::string LedgerParser::Line(const char* data, size_t size) {
    ++line_;
    const std::string content(data, size);
    if (content.find('\0') != std::string::npos) return "damaged: a NUL byte in it";
    if (content.find('\r') != std::string::npos) return "damaged: a line end other than LF";
    if (line_ == 1) {
        if (content.compare(0, std::strlen(kVersionLine), kVersionLine) != 0) return "not a ledger (its first line)";
        const std::string number = content.substr(std::strlen(kVersionLine));
        if (number == std::to_string(Ledger::kOldVersion)) {
            read_.version = Ledger::kOldVersion;
        } else if (number != std::to_string(Ledger::kVersion)) {
            return "of another version (" + number.substr(0, 12) + "; this program reads " +
                   std::to_string(Ledger::kOldVersion) + " and " + std::to_string(Ledger::kVersion) + ")";
        }
        return std::string();
    }
    const std::string where = "damaged: line " + std::to_string(line_) + ": ";
    const size_t equals = content.find('=');
    if (content == "placed" && read_.version == Ledger::kVersion) {
        // Every rename named so far is made and durable.
        for (const std::string& name : underWay_) {
            const auto it = read_.entries.find(name);
            if (it != read_.entries.end()) it->second.temporary.clear();
        }
        underWay_.clear();
        return std::string();
    }
    if (equals == std::string::npos) return where + "not key=value";
    const std::string key = content.substr(0, equals), value = content.substr(equals + 1);
    if (key == "partner") {
        if (read_.version == Ledger::kOldVersion && !read_.entries.empty()) return where + "a partner after the frames";
        const std::vector<std::string> words = Words(value, 5);
        uint64_t id = 0;
        Ledger::Partner partner;
        if (read_.version == Ledger::kOldVersion) {
            if (words.size() != 5 || !ParseDecimal64(words[0], id) || (words[1] != "0" && words[1] != "1") ||
                !ParseDecimal64(words[2], partner.volume) || !ParseDecimal64(words[3], partner.file) ||
                !IsFolderText(words[4]))
                return where + "a partner is not a number, 0 or 1, two numbers and a folder";
            partner.identified = words[1] == "1";
        } else if (words.size() != 5 || !ParseDecimal64(words[0], id) || !Unescaped(words[1], partner.sample) ||
                   !IsSample(partner.sample) || !ParseDecimal64(words[2], partner.size) ||
                   !Digest128::FromHex(words[3], partner.digest) || !IsFolderText(words[4])) {
            return where + "a partner is not a number, a frame's name, a size, a digest and a folder";
        }
        if (id != read_.partners.size()) return where + "partners are not numbered 0, 1, ...";
        partner.text = words[4];
        read_.partners.push_back(partner);
    } else if (key == (read_.version == Ledger::kVersion ? "file" : "frame")) {
        const std::string reason = Entry(value);
        if (!reason.empty()) return where + reason;
    } else if (key == "gone" && read_.version == Ledger::kVersion) {
        std::string name;
        if (!Unescaped(value, name) || !IsFrameFileName(name)) return where + "a gone file is not a frame's name";
        if (read_.entries.erase(name) != 0 || !keep_ || keep_(name, false)) ++read_.lines;
    } else if (key == "run" && read_.version == Ledger::kVersion) {
        const std::vector<std::string> words = Words(value, 2);
        if (words.size() != 2 || !ParseFrame(words[0], read_.first) || !ParseFrame(words[1], read_.last) ||
            read_.first > read_.last)
            return where + "a run is not two frame numbers, the first not above the last";
    } else {
        return where + "unknown key " + key.substr(0, 40);
    }
    return std::string();
}

// One "file=" line (version 2) or "frame=" line (version 1).
std::string LedgerParser::Entry(const std::string& value) {
    const int32_t version = read_.version;
    const std::vector<std::string> words = Words(value, 5);
    uint64_t partner = 0;
    int32_t frame = 0;
    Ledger::Entry entry;
    std::string name;
    const bool named = version == Ledger::kVersion ? Unescaped(words[0], name) && IsFrameFileName(name)
                                                   : ParseFrame(words[0], frame);
    if (words.size() < 4 || !named || !ParseDecimal64(words[1], entry.size) ||
        !Digest128::FromHex(words[2], entry.digest) || !ParseDecimal64(words[3], partner))
        return version == Ledger::kVersion ? "a file is not a frame's name, a size, a digest and a partner"
                                           : "a frame is not a number, a size, a digest and a partner";
    if (partner >= read_.partners.size()) return "an entry's partner is not listed";
    if (words.size() == 5) {
        if (!IsTemporary(words[4])) return "an entry's temporary is not a temporary's name";
        entry.temporary = words[4];
    }
    entry.partner = static_cast<size_t>(partner);
    if (version == Ledger::kOldVersion) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08d", static_cast<int>(frame));
        name = digits;
        if (!read_.entries.empty() && !FrameNameOrder()(read_.entries.rbegin()->first, name)) return "frames do not rise";
    } else if (keep_ && !keep_(name, !entry.temporary.empty())) {
        // Outside what the reader asked for: a later line about the name
        // still replaces what is held.
        read_.entries.erase(name);
        return std::string();
    }
    if (!entry.temporary.empty()) underWay_.push_back(name);
    read_.entries[name] = std::move(entry);
    ++read_.lines;
    return std::string();
}

std::string LedgerParser::End(bool torn) {
    if (line_ == 0) return "damaged: no line break after its first line (cut short?)";
    // Version 1 was written whole, never appended to.
    if (torn && read_.version == Ledger::kOldVersion) return "damaged: no line break at its end (cut short?)";
    read_.torn = torn;  // an append cut short: its group's renames had not begun
    return std::string();
}

std::string ParseLedger(const std::string& text, Ledger& ledger, const LedgerParser::Keep& keep) {
    LedgerParser parser(keep);
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        const std::string reason = parser.Line(text.data() + start, end - start);
        if (!reason.empty()) return reason;
        start = end + 1;
    }
    if (start == 0 && text.find('\0') != std::string::npos) return "damaged: a NUL byte in it";
    if (start == 0 && text.find('\r') != std::string::npos) return "damaged: a line end other than LF";
    const std::string reason = parser.End(start < text.size());
    if (!reason.empty()) return reason;
    ledger = parser.Take();
    return std::string();
}
