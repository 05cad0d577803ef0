// Ledgers as a run in place leaves them, written and read by the tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/FrameFormat.h"
#include "core/Ledger.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"

// What a run in place leaves in its folder besides the frames: the ledger,
// and on Windows the file its folder lock is taken on.
inline std::set<std::string> InPlaceStateFiles() {
#ifdef _WIN32
    return {kLedgerName, ".zeft-lock"};
#else
    return {kLedgerName};
#endif
}

// The ledger of folder (ending in its separator) naming each frame's bytes
// (under its name in format) as averaged with partner (a folder text ending
// in its separator), known by its file of the first frame as it is in
// sampledFrom (partner unless given; none where that cannot be read); a
// frame in temporaries is named by that temporary, its rename under way.
inline void PutLedger(const std::string& folder, const std::string& partner,
                      const std::map<int32_t, std::vector<uint8_t>>& frames,
                      const std::map<int32_t, std::string>& temporaries = {},
                      FrameFormat format = FrameFormat::Bmp, std::string sampledFrom = "") {
    Ledger ledger;
    Ledger::Partner other;
    other.text = partner;
    if (sampledFrom.empty()) sampledFrom = partner;
    if (!frames.empty()) {
        const std::string sample = FrameFileName(frames.begin()->first, format);
        if (std::ifstream(sampledFrom + sample)) {
            const std::vector<uint8_t> bytes = ReadFileBytes(sampledFrom + sample);
            other.sample = sample;
            other.size = bytes.size();
            other.digest = DigestOf(bytes.data(), bytes.size());
        }
    }
    ledger.partners.push_back(other);
    for (const auto& [frame, bytes] : frames) {
        Ledger::Entry& entry = ledger.entries[FrameFileName(frame, format)];
        entry.size = bytes.size();
        entry.digest = DigestOf(bytes.data(), bytes.size());
        const auto temporary = temporaries.find(frame);
        if (temporary != temporaries.end()) entry.temporary = temporary->second;
    }
    const std::string text = FormatLedger(ledger);
    WriteFileBytes(folder + kLedgerName, std::vector<uint8_t>(text.begin(), text.end()));
}

// The ledger in folder (ending in its separator); empty when there is none or it is not sound.
inline Ledger ReadLedger(const std::string& folder) {
    Ledger ledger;
    const std::vector<uint8_t> bytes = ReadFileBytes(folder + kLedgerName);
    ParseLedger(std::string(bytes.begin(), bytes.end()), ledger);
    return ledger;
}

// Whether the ledger names exactly these frames (in format) with these bytes, none by a temporary.
inline bool LedgerHolds(const Ledger& ledger, const std::map<int32_t, std::vector<uint8_t>>& frames,
                        FrameFormat format = FrameFormat::Bmp) {
    if (ledger.entries.size() != frames.size()) return false;
    for (const auto& [frame, bytes] : frames) {
        const auto entry = ledger.entries.find(FrameFileName(frame, format));
        if (entry == ledger.entries.end() || entry->second.size != bytes.size() ||
            entry->second.digest != DigestOf(bytes.data(), bytes.size()) || !entry->second.temporary.empty())
            return false;
    }
    return true;
}
