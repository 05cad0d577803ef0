// The ledger of a folder whose frames runs replace in place by their
// averages: for each file a run put there under a frame's name (number and
// extension as written), the size and digest of the bytes it wrote, and the
// other source it was averaged with. A file holds an average exactly when it
// has those bytes; nothing else (ranges, numbers, folder texts) says so.
//
// On the disk it is a journal: the lines of a group are appended as the
// group commits, a later line about a name replacing an earlier one, and
// the whole is written anew (compacted) now and then.
#pragma once

#include <cstdint>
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
    std::vector<Partner> partners;
    // By file name. A ledger of version 1 is read with names of digits
    // alone ("00000012"): its reader names their files.
    std::map<std::string, Entry, FrameNameOrder> entries;
    // Lines of entries the text held (later ones replace earlier), and
    // whether its last line was cut short by a cut in an append: what tells
    // a journal due for compaction.
    size_t lines = 0;
    bool torn = false;

    // The index of a partner equal to this one, added when there is none.
    size_t PartnerIndex(const Partner& partner);
    // Drops the partners no entry names, numbering the others anew: each
    // old index's new one, SIZE_MAX for those dropped.
    std::vector<size_t> DropUnusedPartners();
};

// ".zeft-ledger.txt": one per folder, hidden.
extern const char kLedgerName[];

// "ZEFT ledger 2", one "partner=" line per partner (numbered by its index)
// and one "file=" line per entry, in their order; names hold a byte that
// would part a line's words (a space, a control, "%") as "%XX". std::invalid_argument for what
// ParseLedger would not take back.
std::string FormatLedger(const Ledger& ledger);
// The lines an append adds: a partner, an entry under name, a name no entry holds now.
std::string LedgerPartnerLine(size_t index, const Ledger::Partner& partner);
std::string LedgerEntryLine(const std::string& name, const Ledger::Entry& entry, size_t partners);
std::string LedgerGoneLine(const std::string& name);
// Empty when text is a sound ledger (of this version or the old one), else
// why not (English, one line). A last line without its line break is what a
// cut in an append leaves: it is left out and torn set.
std::string ParseLedger(const std::string& text, Ledger& ledger);
