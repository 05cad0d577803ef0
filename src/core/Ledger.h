// The ledger of a folder whose frames runs replace in place by their
// averages: for each frame averaged there, the size and digest of the file
// the run put under its name, and the other source it was averaged with. A
// frame is averaged exactly when the file under its name has those bytes;
// nothing else (ranges, numbers, folder texts) says so.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "framework/FrameDigest.h"

struct Ledger {
    static constexpr int32_t kVersion = 1;

    // The folder a frame was averaged with: what the file system knows it
    // by, and its text, for when it cannot be opened (a share not mounted).
    struct Partner {
        bool identified = false;
        uint64_t volume = 0, file = 0;
        std::string text;  // the job's folder text, ending in its separator
    };

    struct Entry {
        uint64_t size = 0;
        Digest128 digest;
        size_t partner = 0;  // an index into partners
        // The temporary holding these bytes while its rename into place is
        // under way (the file name alone, in the folder); empty once placed.
        std::string temporary;
    };

    std::vector<Partner> partners;
    std::map<int32_t, Entry> entries;  // by frame

    // The index of a partner equal to this one, added when there is none.
    size_t PartnerIndex(const Partner& partner);
};

// ".zeft-ledger.txt": one per folder, hidden.
extern const char kLedgerName[];

// "ZEFT ledger 1", then one "partner=" line per partner and one "frame="
// line per entry, rising. Partners no entry uses are left out.
// std::invalid_argument for what ParseLedger would not take back.
std::string FormatLedger(const Ledger& ledger);
// Empty when text is a sound ledger, else why not (English, one line).
std::string ParseLedger(const std::string& text, Ledger& ledger);
