// The ledger of a destination folder: for each file a run put there under
// a frame's name (number and extension as written), the size and digest of
// the bytes it wrote, and the sources it was averaged with (in place: the
// other sources). A file holds an average exactly when it has those bytes;
// nothing else (ranges, numbers, folder texts) says so. What a run resumes
// after, and what it never averages twice, are read from it alone.
//
// On the disk it is a journal: the lines of a group are appended as the
// group commits, a later line about a name replacing an earlier one, and
// the whole is written anew (compacted) now and then.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "framework/FrameDigest.h"

// The frame number a frame's file name begins with ("00000012.png": 12),
// -1 for a name that is not "%08d" and an extension of letters and digits.
int32_t FrameOfFileName(const std::string& name);

// Whether a ledger takes name for a frame's file: digits (the frame's
// number as a naming writes it) after any prefix and before an extension of
// letters and digits, in the folder itself. Which frame it is, and whether
// it is one of a run's, only the run's naming tells (core/FrameNaming).
bool IsFrameFileName(const std::string& name);

// File names by what precedes their number, by that number, its padding,
// then the extension: the job's own names by frame as ever, and a
// renderer's sequence as it rises.
struct FrameNameOrder {
    bool operator()(const std::string& a, const std::string& b) const;
};

struct Ledger {
    static constexpr int32_t kVersion = 2;
    // Version 1 named entries by frame number alone, whatever the format.
    static constexpr int32_t kOldVersion = 1;

    // The other source a frame was averaged with, known by its bytes: its
    // file of one frame as the run read it (the name there, "-" when none
    // could be read; size and digest), so that the same frames are the same
    // partner wherever the folder lies and from whichever system. Only a run
    // of the same pair goes on after its averages without a question; an
    // average is one whoever the partner.
    struct Partner {
        std::string sample = "-";
        uint64_t size = 0;
        Digest128 digest;
        std::string text;  // the job's folder text, ending in its separator: for people, and where no sample is known
        // Version 1 knew a partner by its folder's identity instead.
        bool identified = false;
        uint64_t volume = 0, file = 0;
    };

    struct Entry {
        uint64_t size = 0;
        Digest128 digest;
        size_t partner = 0;  // an index into partners
        // The temporary holding these bytes while its rename into this
        // entry's name is under way (the file name alone, in the folder);
        // empty once placed.
        std::string temporary;
    };

    int32_t version = kVersion;  // as read
    // A part's journal (PartLedgerName) keeps the range its run was given,
    // from the lowest first it was started with: where its frames left
    // begin, for a start without numbers. -1 in a folder's own ledger.
    int32_t first = -1, last = -1;
    std::vector<Partner> partners;
    // By file name. A ledger of version 1 is read with names of digits
    // alone ("00000012"): its reader names their files.
    std::map<std::string, Entry, FrameNameOrder> entries;
    // Lines of entries held that the text had (later ones replace earlier),
    // and whether its last line was cut short by a cut in an append: what
    // tells a journal due for compaction.
    size_t lines = 0;
    bool torn = false;

    // The index of a partner equal to this one, added when there is none.
    size_t PartnerIndex(const Partner& partner);
    // Drops the partners no entry names, numbering the others anew: each
    // old index's new one, SIZE_MAX for those dropped.
    std::vector<size_t> DropUnusedPartners();
};

// ".zeft-ledger.txt": the ledger of a folder whose frames runs replace in
// place, one per folder, hidden, kept for good.
extern const char kLedgerName[];
// ".zeft-ledger-00000099.txt": the journal of one part of a range run into
// a folder of its own, named by the part's last frame, so that parts running
// into one folder at once each write their own file and a resumed part finds
// its own; it goes when its range is done.
std::string PartLedgerName(int32_t last);
// Whether name is a ledger's: the folder's own, or a part's (last is then its frame, else -1).
bool IsLedgerFileName(const char* name, size_t length, bool ignoreCase, int32_t& last);

// "ZEFT ledger 2", a part's "run=FIRST LAST", one "partner=" line per partner (numbered by its index)
// and one "file=" line per entry, in their order; names hold a byte that
// would part a line's words (a space, a control, "%") as "%XX". std::invalid_argument for what
// ParseLedger would not take back.
std::string FormatLedger(const Ledger& ledger);
// The lines an append adds: a partner, an entry under name, a name no entry holds now.
std::string LedgerPartnerLine(size_t index, const Ledger::Partner& partner);
std::string LedgerEntryLine(const std::string& name, const Ledger::Entry& entry, size_t partners);
std::string LedgerGoneLine(const std::string& name);
std::string LedgerRunLine(int32_t first, int32_t last);
// A ledger's text read a line at a time, so that a large one is never held
// whole: each Line (without its line break) is taken or refused with why
// (English, one line); End says whether a last piece without its line break
// (what a cut in an append leaves) followed. Entries whose names keep
// refuses are left out (with the entries' own lines they replace); version 1
// is taken whole. "placed" (version 2) says every rename named above it is
// made and durable.
class LedgerParser {
public:
    // Whether to hold the entry under name (whether it names a temporary).
    using Keep = std::function<bool(const std::string& name, bool underWay)>;
    explicit LedgerParser(Keep keep = nullptr);
    std::string Line(const char* data, size_t size);
    std::string End(bool torn);
    Ledger Take() { return std::move(read_); }
    int32_t Version() const { return read_.version; }

private:
    std::string Entry(const std::string& value);

    Keep keep_;
    Ledger read_;
    size_t line_ = 0;
    std::vector<std::string> underWay_;  // names of entries read with a temporary since the last "placed"
};

// Empty when text is a sound ledger (of this version or the old one), else
// why not. A last line without its line break is left out and torn set.
std::string ParseLedger(const std::string& text, Ledger& ledger, const LedgerParser::Keep& keep = nullptr);
// The line that says every rename named before it is made and durable.
extern const char kLedgerPlacedLine[];
