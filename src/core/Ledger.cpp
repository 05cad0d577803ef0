/*
 * Turns a ledger into text and back. The text is a version line, then the partners numbered from
 * 0, then the frames in rising order, each pointing to its partner by that number. The writer
 * throws on an entry the reader would refuse; the reader goes line by line, stops at the first
 * fault and returns the reason, an empty string meaning success.
 */
#include "Ledger.h"

#include <cstring>
#include <stdexcept>

#include "DecimalText.h"
#include "platform/TemporaryName.h"

const char kLedgerName[] = ".zeft-ledger.txt";

namespace {

const char kVersionLine[] = "ZEFT ledger ";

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
    return a.identified == b.identified && a.volume == b.volume && a.file == b.file && a.text == b.text;
}

}  // namespace

size_t Ledger::PartnerIndex(const Partner& partner) {
    // Entries hold indexes into partners, so a new partner goes at the end and the existing ones
    // keep their places.
    for (size_t i = 0; i < partners.size(); ++i)
        if (SamePartner(partners[i], partner)) return i;
    partners.push_back(partner);
    return partners.size() - 1;
}

std::string FormatLedger(const Ledger& ledger) {
    // Maps an index in ledger.partners to the number written for it; SIZE_MAX marks a partner not
    // written yet.
    std::vector<size_t> written(ledger.partners.size(), SIZE_MAX);
    std::string partners, entries;
    size_t count = 0;
    for (const auto& [frame, entry] : ledger.entries) {
        if (frame < 0 || entry.partner >= ledger.partners.size() ||
            (!entry.temporary.empty() && !IsTemporary(entry.temporary)))
            throw std::invalid_argument("a ledger entry is out of range or names no temporary");
        size_t& id = written[entry.partner];
        if (id == SIZE_MAX) {
            const Ledger::Partner& partner = ledger.partners[entry.partner];
            if (!IsFolderText(partner.text))
                throw std::invalid_argument("a ledger's folder text is empty or holds a NUL or a line break");
            // Numbers follow first use: entries with partners 2, 0, 2 are written with 0, 1, 0.
            // This gives the unbroken numbering ParseLedger insists on, and a partner no entry
            // uses gets no line.
            id = count++;
            partners += "partner=" + std::to_string(id) + " " + (partner.identified ? "1" : "0") + " " +
                        std::to_string(partner.volume) + " " + std::to_string(partner.file) + " " + partner.text +
                        "\n";
        }
        // The entries collect in a text of their own because a partner line may still be added,
        // and all of those must stand before the first frame.
        entries += "frame=" + std::to_string(frame) + " " + std::to_string(entry.size) + " " + entry.digest.Hex() +
                   " " + std::to_string(id) + (entry.temporary.empty() ? "" : " " + entry.temporary) + "\n";
    }
    return kVersionLine + std::to_string(Ledger::kVersion) + "\n" + partners + entries;
}

std::string ParseLedger(const std::string& text, Ledger& ledger) {
    if (text.find('\0') != std::string::npos) return "damaged: a NUL byte in it";
    if (text.find('\r') != std::string::npos) return "damaged: a line end other than LF";
    // With a line break at the very end, each search for one below succeeds, and a text cut off in
    // mid-line is noticed.
    if (text.empty() || text.back() != '\n') return "damaged: no line break at its end (cut short?)";
    const size_t firstEnd = text.find('\n');
    const std::string version = text.substr(0, firstEnd);
    if (version.compare(0, std::strlen(kVersionLine), kVersionLine) != 0) return "not a ledger (its first line)";
    // Compared as text, so another spelling of the same number, such as "01", is refused too.
    if (version.substr(std::strlen(kVersionLine)) != std::to_string(Ledger::kVersion))
        return "of another version (" + version.substr(std::strlen(kVersionLine), 12) + "; this program reads " +
               std::to_string(Ledger::kVersion) + ")";

    // Filled apart and moved out at the end, so the caller's ledger is unchanged when a fault is
    // returned.
    Ledger read;
    size_t line = 1;
    for (size_t start = firstEnd + 1; start < text.size(); ++line) {
        const size_t end = text.find('\n', start);
        const std::string content = text.substr(start, end - start);
        start = end + 1;
        const std::string where = "damaged: line " + std::to_string(line + 1) + ": ";
        const size_t equals = content.find('=');
        if (equals == std::string::npos) return where + "not key=value";
        const std::string key = content.substr(0, equals), value = content.substr(equals + 1);
        if (key == "partner") {
            if (!read.entries.empty()) return where + "a partner after the frames";
            const std::vector<std::string> words = Words(value, 5);
            uint64_t id = 0;
            Ledger::Partner partner;
            if (words.size() != 5 || !ParseDecimal64(words[0], id) || (words[1] != "0" && words[1] != "1") ||
                !ParseDecimal64(words[2], partner.volume) || !ParseDecimal64(words[3], partner.file) ||
                !IsFolderText(words[4]))
                return where + "a partner is not a number, 0 or 1, two numbers and a folder";
            // A partner's number must equal its place in the vector, since frames use it directly
            // as an index.
            if (id != read.partners.size()) return where + "partners are not numbered 0, 1, ...";
            partner.identified = words[1] == "1";
            partner.text = words[4];
            read.partners.push_back(partner);
        } else if (key == "frame") {
            const std::vector<std::string> words = Words(value, 5);
            int32_t frame = 0;
            uint64_t partner = 0;
            Ledger::Entry entry;
            // The word count is tested first, because the checks after it read words 0 to 3.
            if (words.size() < 4 || !ParseFrame(words[0], frame) || !ParseDecimal64(words[1], entry.size) ||
                !Digest128::FromHex(words[2], entry.digest) || !ParseDecimal64(words[3], partner))
                return where + "a frame is not a number, a size, a digest and a partner";
            if (partner >= read.partners.size()) return where + "a frame's partner is not listed";
            // The fifth word is there only for a frame whose rename was under way; a placed frame
            // has four.
            if (words.size() == 5) {
                if (!IsTemporary(words[4])) return where + "a frame's temporary is not a temporary's name";
                entry.temporary = words[4];
            }
            // Demanding a rise also rules out a frame listed twice, so the emplace below cannot
            // drop an entry. The map is sorted, so its last key is the highest so far.
            if (!read.entries.empty() && read.entries.rbegin()->first >= frame)
                return where + "frames do not rise";
            entry.partner = static_cast<size_t>(partner);
            read.entries.emplace(frame, entry);
        } else {
            return where + "unknown key " + key.substr(0, 40);
        }
    }
    ledger = std::move(read);
    return std::string();
}
