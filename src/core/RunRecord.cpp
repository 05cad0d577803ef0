#include "RunRecord.h"

#include "core/FrameNaming.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "DecimalText.h"
#include "PathText.h"
#include "platform/TemporaryName.h"

namespace {

const char kVersionLine[] = "ZEFT run record ";
const char kNamePrefix[] = ".zeft-run-";
const char kNameSuffix[] = ".txt";

// A record is read whole before it is judged: anything longer is not one
// this program wrote (two folder texts and a few numbers).
constexpr size_t kLargestRecord = 64 * 1024;

// One spelling per number, the one FormatRunRecord writes: digits only,
// no sign, no leading zero, within 32 bits.
bool ParseNumber(const std::string& text, int32_t& number) {
    // 2147483647 has ten digits, so anything longer is out of range, and ten digits cannot
    // overflow the 64-bit value below.
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text[0] == '0')) return false;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return false;
    number = static_cast<int32_t>(value);
    return true;
}

// "A B C": the words of a line's value, split at single spaces.
std::vector<std::string> Words(const std::string& value) {
    std::vector<std::string> words;
    for (size_t start = 0;;) {
        const size_t space = value.find(' ', start);
        // Without a further space the count is huge and substr takes the rest. Two spaces in a row
        // yield an empty word, so "3  5" gives three words and fails the callers' count.
        words.push_back(value.substr(start, space - start));
        if (space == std::string::npos) return words;
        start = space + 1;
    }
}

// Empty when the spans rise, lie apart and within 0 .. last.
std::string CheckSpans(const std::vector<RunRecord::Span>& spans, int32_t last) {
    // Starting at -1 lets the first span begin at frame 0.
    int64_t above = -1;
    for (const RunRecord::Span& span : spans) {
        if (span.from > span.to) return "an averaged span ends before it starts";
        if (span.to > last) return "an averaged span lies above last";
        // Spans may touch but not share a frame: 0 to 4 then 5 to 9 passes, 0 to 4 then 4 to 9
        // does not.
        if (span.from <= above) return "averaged spans do not rise apart";
        above = span.to;
    }
    return std::string();
}

bool IsFolderText(const std::string& text) {
    // Each folder text takes one line of the record, so a line break in it would split that line;
    // the explicit length keeps the leading NUL in the set.
    return !text.empty() && text.find_first_of(std::string("\0\r\n", 3)) == std::string::npos;
}

// The job renames a pending temporary over a frame: a record naming any
// other file (a path, "..", a user's file) must not get it renamed.
bool IsTemporary(const std::string& name) {
    return platform::IsTemporaryFileName(name.data(), name.size(), false);
}

}  // namespace

std::string RunRecordName(int32_t last) {
    char name[32];
    // For 42 this gives ".zeft-run-00000042.txt"; IsRunRecordName accepts just this spelling,
    // apart from letter case when that is ignored.
    const int length = std::snprintf(name, sizeof name, "%s%08d%s", kNamePrefix, static_cast<int>(last), kNameSuffix);
    return std::string(name, static_cast<size_t>(length));
}

bool IsRunRecordName(const char* name, size_t length, bool ignoreCase, int32_t& last) {
    const size_t prefix = std::strlen(kNamePrefix), suffix = std::strlen(kNameSuffix);
    // Leaves room for eight to ten digits. It must come before the comparisons, which read prefix
    // and suffix bytes without looking at the length.
    if (length < prefix + 8 + suffix || length > prefix + 10 + suffix) return false;
    if (!SameLetters(name, kNamePrefix, prefix, ignoreCase)) return false;
    if (!SameLetters(name + length - suffix, kNameSuffix, suffix, ignoreCase)) return false;
    const std::string digits(name + prefix, length - prefix - suffix);
    // Nine or ten digits only for a number that needs them, as RunRecordName writes it.
    if (digits.size() > 8 && digits[0] == '0') return false;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > INT32_MAX) return false;
    // Set only once the whole name has passed, so a refused name leaves last alone.
    last = static_cast<int32_t>(value);
    return true;
}

std::vector<RunRecord::Span> RunRecord::Claims() const {
    // Works on a copy, adding the frames from first up to the one before ResumeFrame. With first
    // 10, ResumeFrame 20 and averaged spans 20 to 25 and 30 to 40, the result is 10 to 25 and 30
    // to 40.
    std::vector<Span> spans = averaged;
    if (ResumeFrame() > first) spans.push_back({first, ResumeFrame() - 1});
    // The added span sits at the end but may belong in front, and the merge below compares each
    // span with the previous one only.
    std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.from < b.from; });
    std::vector<Span> merged;
    for (const Span& span : spans) {
        // The + 1 joins neighbours such as 10 to 19 and 20 to 25; 64 bits keep it from overflowing
        // when a span ends at the largest frame number.
        if (!merged.empty() && int64_t{span.from} <= int64_t{merged.back().to} + 1) {
            // A span lying inside the previous one must not shorten it, hence the larger end.
            merged.back().to = std::max(merged.back().to, span.to);
        } else {
            merged.push_back(span);
        }
    }
    return merged;
}

// "source3", "source4", ... in their order, after the first two.
bool IsMoreSourceKey(const std::string& key, size_t moreSoFar) {
    return key == "source" + std::to_string(moreSoFar + 3);
}

bool ParseWeights(const std::string& text, std::vector<uint32_t>& weights) {
    weights.clear();
    size_t start = 0;
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        int32_t weight = 0;
        if (!ParseNumber(text.substr(start, comma - start), weight) || weight < 1) return false;
        weights.push_back(uint32_t(weight));
        start = comma + 1;
    }
    return weights.size() >= 2;
}

std::string FormatRunRecord(const RunRecord& record) {
    if (!IsFolderText(record.source1) || !IsFolderText(record.source2))
        throw std::invalid_argument("a run record's folder text is empty or holds a NUL or a line break");
    if (record.first < 0 || record.last < record.first || record.next < record.first ||
        int64_t{record.next} > int64_t{record.last} + 1)
        throw std::invalid_argument("a run record's numbers are out of order");
    std::string text = kVersionLine + std::to_string(RunRecord::kVersion) + "\n";
    text += "source1=" + record.source1 + "\n";
    text += "source2=" + record.source2 + "\n";
    for (size_t i = 0; i < record.more.size(); ++i) {
        if (!IsFolderText(record.more[i]))
            throw std::invalid_argument("a run record's folder text is empty or holds a NUL or a line break");
        text += "source" + std::to_string(i + 3) + "=" + record.more[i] + "\n";
    }
    if (!record.weights.empty()) {
        if (record.weights.size() != record.more.size() + 2)
            throw std::invalid_argument("a run record's weights are not one a source");
        std::string weights;
        for (uint32_t weight : record.weights) weights += (weights.empty() ? "" : ",") + std::to_string(weight);
        text += "weights=" + weights + "\n";
    }
    if (!record.names.empty()) {
        if (!IsFolderText(record.names)) throw std::invalid_argument("a run record's names hold a NUL or a line break");
        text += "names=" + record.names + "\n";
    }
    text += "first=" + std::to_string(record.first) + "\n";
    text += "last=" + std::to_string(record.last) + "\n";
    text += "next=" + std::to_string(record.next) + "\n";
    if (!CheckSpans(record.averaged, record.last).empty())
        throw std::invalid_argument("a run record's averaged spans are out of order");
    for (const RunRecord::Span& span : record.averaged)
        text += "averaged=" + std::to_string(span.from) + " " + std::to_string(span.to) + "\n";
    int64_t expected = record.next;
    for (const RunRecord::Pending& pending : record.pending) {
        if (pending.frame != expected || pending.frame > record.last || pending.frame == INT32_MAX ||
            !IsTemporary(pending.temporary) || !pending.identified)
            throw std::invalid_argument("a run record's pending frame is out of order or its temporary is unknown");
        ++expected;
        text += "pending=" + std::to_string(pending.frame) + " " + pending.temporary + " " +
                std::to_string(pending.size) + " " + std::to_string(pending.file) + "\n";
    }
    return text;
}

std::string ParseRunRecord(const std::string& text, RunRecord& record) {
    if (text.size() > kLargestRecord) return "too large for a run record (over " + std::to_string(kLargestRecord) + " bytes)";
    if (text.find('\0') != std::string::npos) return "damaged: a NUL byte in it";
    if (text.find('\r') != std::string::npos) return "damaged: a line end other than LF";
    if (text.empty() || text.back() != '\n') return "damaged: no line break at its end (cut short?)";

    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const std::string& version = lines.front();
    if (version.compare(0, std::strlen(kVersionLine), kVersionLine) != 0) return "not a run record (its first line)";
    int32_t number = 0;
    if (!ParseNumber(version.substr(std::strlen(kVersionLine)), number)) return "damaged: its version line";
    if (number != RunRecord::kVersion && number != RunRecord::kOldVersion)
        return "of another version (" + std::to_string(number) + "; this program reads " +
               std::to_string(RunRecord::kOldVersion) + " and " + std::to_string(RunRecord::kVersion) + ")";

    RunRecord read;
    read.version = number;
    std::set<std::string> seen, temporaries;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return "damaged: line " + std::to_string(i + 1) + " is not key=value";
        const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
        const std::string where = "damaged: line " + std::to_string(i + 1) + ": ";
        if (key == "pending") {
            RunRecord::Pending pending;
            const std::vector<std::string> words = Words(value);
            // Version 1 named the temporary alone; version 2 adds its size and file ID.
            const size_t expected = read.version == RunRecord::kOldVersion ? 2 : 4;
            if (words.size() != expected || !ParseNumber(words[0], pending.frame))
                return where + "a pending frame is not " +
                       (expected == 2 ? "a number and a name" : "a number, a name, a size and a file ID");
            pending.temporary = words[1];
            if (expected == 4) {
                if (!ParseDecimal64(words[2], pending.size) || !ParseDecimal64(words[3], pending.file))
                    return where + "a pending frame's size or file ID is not a plain number";
                pending.identified = true;
            }
            if (!IsTemporary(pending.temporary)) return where + "a pending frame's temporary is not a temporary's name";
            if (!temporaries.insert(pending.temporary).second) return where + "a temporary named twice";
            read.pending.push_back(pending);
            continue;
        }
        if (!read.pending.empty()) return where + key + " after the pending frames";
        if (key == "averaged" && read.version == RunRecord::kVersion) {
            const std::vector<std::string> words = Words(value);
            RunRecord::Span span;
            if (words.size() != 2 || !ParseNumber(words[0], span.from) || !ParseNumber(words[1], span.to))
                return where + "an averaged span is not two plain numbers";
            read.averaged.push_back(span);
            continue;
        }
        if (!read.averaged.empty()) return where + key + " after the averaged spans";
        if (!seen.insert(key).second) return where + key + " given twice";
        if (key == "source1" || key == "source2") {
            if (value.empty()) return where + key + " is empty";
            (key == "source1" ? read.source1 : read.source2) = value;
        } else if (IsMoreSourceKey(key, read.more.size())) {
            if (value.empty()) return where + key + " is empty";
            read.more.push_back(value);
        } else if (key == "names") {
            std::vector<FrameNaming> namings;
            if (!ParseNamingsText(value, namings)) return where + "names are not digits/prefix/extension";
            read.names = value;
        } else if (key == "weights") {
            if (!ParseWeights(value, read.weights)) return where + "weights are not whole numbers from 1, comma-separated";
        } else if (key == "first" || key == "last" || key == "next") {
            int32_t& field = key == "first" ? read.first : key == "last" ? read.last : read.next;
            if (!ParseNumber(value, field)) return where + key + " is not a number from 0 to 2147483647";
        } else {
            return where + "unknown key " + key.substr(0, 40);
        }
    }
    for (const char* key : {"source1", "source2", "first", "last", "next"})
        if (seen.count(key) == 0) return std::string("damaged: no ") + key;
    if (!read.weights.empty() && read.weights.size() != read.more.size() + 2)
        return "damaged: the weights are not one a source";
    if (read.first > read.last) return "damaged: first is above last";
    if (read.next < read.first || int64_t{read.next} > int64_t{read.last} + 1) return "damaged: next lies outside first to last + 1";
    const std::string spans = CheckSpans(read.averaged, read.last);
    if (!spans.empty()) return "damaged: " + spans;
    // The pending frames are the group whose renames were under way: the
    // frames from next on, each once. A gap would leave a frame that no
    // one resumes.
    int64_t expected = read.next;
    for (const RunRecord::Pending& pending : read.pending) {
        if (pending.frame < read.next) return "damaged: a pending frame lies below next";
        if (pending.frame < expected) return "damaged: pending frames do not rise";
        if (pending.frame > read.last) return "damaged: a pending frame lies above last";
        if (pending.frame > expected) return "damaged: pending frames leave a gap after next";
        // ResumeFrame is the frame after the last pending one.
        if (pending.frame == INT32_MAX) return "damaged: a pending frame is the largest frame number";
        ++expected;
    }
    record = std::move(read);
    return std::string();
}
