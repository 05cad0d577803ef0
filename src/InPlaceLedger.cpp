#include "InPlaceLedger.h"

#include <algorithm>
#include <utility>

#include "core/FrameRange.h"
#include "core/PathText.h"
#include "core/RunRecordSearch.h"
#include "platform/FolderListing.h"
#include "platform/FileSystem.h"
#include "platform/PendingFile.h"
#include "platform/StateFile.h"

namespace {

// An entry is a line of about 60 bytes: room for several million frames,
// and a bound on what a file under the ledger's name makes the run read.
constexpr size_t kLargestLedger = size_t(256) << 20;
constexpr size_t kDigestPiece = size_t(1) << 20;

std::string FrameText(int32_t frame) { return "frame " + FrameNumberText(frame); }

}  // namespace

bool DigestFile(const std::string& path, uint64_t& size, Digest128& digest) {
    try {
        platform::InputFile file(path);
        std::vector<uint8_t> piece(kDigestPiece);
        FrameDigest sum;
        uint64_t offset = 0;
        for (;;) {
            const size_t read = file.ReadAt(offset, piece.data(), piece.size());
            if (read == 0) break;
            sum.Add(piece.data(), read);
            offset += read;
        }
        size = offset;
        digest = sum.Result();
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

InPlaceLedger::InPlaceLedger(std::string folder, const std::string& partner, FrameFormat format)
    : InPlaceLedger(std::move(folder), partner, FrameNaming::Default(format)) {}

InPlaceLedger::InPlaceLedger(std::string folder, const std::string& partner, const FrameNaming& naming)
    : folder_(std::move(folder)), format_(naming.format), naming_(naming) {
    partner_.text = partner;
    platform::FileIdentity identity;
    if (platform::FolderIdentity(partner, identity)) {
        partner_.identified = true;
        partner_.volume = identity.volume;
        partner_.file = identity.file;
    }
}

bool InPlaceLedger::Load(std::vector<std::string>& notices) {
    std::string text;
    const platform::SmallFileRead read = platform::ReadSmallFile(folder_ + kLedgerName, kLargestLedger, text);
    ledger_ = Ledger();
    thisPair_.clear();
    if (read == platform::SmallFileRead::Missing) return true;
    if (read == platform::SmallFileRead::Unreadable) {
        notices.push_back("cannot read the ledger " + folder_ + kLedgerName);
        return false;
    }
    std::string reason = read == platform::SmallFileRead::TooLarge ? "too large for a ledger" : ParseLedger(text, ledger_);
    if (!reason.empty()) {
        ledger_ = Ledger();
        changed_ = true;
        notices.push_back("ignoring the ledger " + folder_ + kLedgerName + ": " + reason);
    }
    // Moved, or its share mounted elsewhere: the same folder by identity; not
    // opened (a drive not mapped): by its text.
    for (size_t i = 0; i < ledger_.partners.size(); ++i) {
        const Ledger::Partner& known = ledger_.partners[i];
        const bool sameFolder = known.identified && partner_.identified && known.volume == partner_.volume &&
                                known.file == partner_.file;
        if (sameFolder || known.text == partner_.text) thisPair_.push_back(i);
    }
    return true;
}

// An entry whose frame is gone, or a plain file of another size in every format, names
// bytes that are no longer there: it counts for nothing and goes with the
// next write, so the ledger does not grow with frames long replaced. A
// rename under way is the interrupted commit's to settle.
void InPlaceLedger::DropVanished() {
    for (auto it = ledger_.entries.begin(); it != ledger_.entries.end();) {
        bool held = !it->second.temporary.empty();
        // The run's own format first: its frames are almost always the ones named.
        for (int other = -1; other < kFrameFormats && !held; ++other) {
            const FrameFormat format = other < 0 ? format_ : static_cast<FrameFormat>(other);
            if (other >= 0 && format == format_) continue;
            platform::FileIdentity found;
            // Not a plain file (a link): only its bytes tell, when a run reads them.
            FrameNaming named = naming_;
            named.format = format;
            if (format != format_) named.extension = FrameFormatExtension(format);
            held = platform::FileIdentityAt(folder_ + named.Name(it->first), found) &&
                   (!found.regular || found.size == it->second.size);
        }
        if (held) {
            ++it;
        } else {
            it = ledger_.entries.erase(it);
            changed_ = true;
        }
    }
}

bool InPlaceLedger::OfThisPair(const Ledger::Entry& entry) const {
    return std::find(thisPair_.begin(), thisPair_.end(), entry.partner) != thisPair_.end();
}

void InPlaceLedger::FinishInterruptedCommit(std::vector<std::string>& notices, bool putInPlace) {
    bool moved = false;
    for (auto it = ledger_.entries.begin(); it != ledger_.entries.end();) {
        Ledger::Entry& entry = it->second;
        const std::string temporary = folder_ + entry.temporary;
        if (entry.temporary.empty() || (!putInPlace && platform::PathExists(temporary))) {
            ++it;
            continue;
        }
        const int32_t frame = it->first;
        const std::string where = entry.temporary + " (" + FrameText(frame) + ")";
        uint64_t size = 0;
        Digest128 digest;
        bool counts = false;
        const bool readable = DigestFile(temporary, size, digest);
        if (readable && size == entry.size && digest == entry.digest) {
            if (!platform::MoveOver(temporary, folder_ + naming_.Name(frame)))
                throw platform::FileError("cannot finish an interrupted commit");
            moved = counts = true;
        } else {
            if (readable) {
                notices.push_back("left alone " + where + ": not the bytes the ledger names");
            } else if (platform::PathExists(temporary)) {
                notices.push_back("left alone " + where + ": it cannot be read");
            }
            // Renamed before the cut, as a rule: the frame says whether it was.
            counts = DigestFile(folder_ + naming_.Name(frame), size, digest) && size == entry.size &&
                     digest == entry.digest;
        }
        changed_ = true;
        if (counts) {
            entry.temporary.clear();
            ++it;
        } else {
            it = ledger_.entries.erase(it);
        }
    }
    if (moved) platform::FlushFolder(folder_);
}

std::vector<int32_t> InPlaceLedger::AveragedFrames(int32_t first, int32_t last) const {
    std::vector<int32_t> frames;
    for (auto it = ledger_.entries.lower_bound(first); it != ledger_.entries.end() && it->first <= last; ++it) {
        if (!OfThisPair(it->second)) continue;
        if (!it->second.temporary.empty()) {
            // A rename under way at a cut: averaged when either file holds the bytes.
            uint64_t size = 0;
            Digest128 digest;
            const auto holds = [&](const std::string& path) {
                return DigestFile(path, size, digest) && size == it->second.size && digest == it->second.digest;
            };
            if (holds(folder_ + it->second.temporary) || holds(folder_ + naming_.Name(it->first)))
                frames.push_back(it->first);
            continue;
        }
        platform::FileIdentity found;
        if (platform::FileIdentityAt(folder_ + naming_.Name(it->first), found) && found.regular &&
            found.size == it->second.size)
            frames.push_back(it->first);
    }
    return frames;
}

std::map<int32_t, InPlaceLedger::Held> InPlaceLedger::Averages(int32_t first, int32_t last) const {
    std::map<int32_t, Held> averages;
    for (auto it = ledger_.entries.lower_bound(first); it != ledger_.entries.end() && it->first <= last; ++it)
        if (OfThisPair(it->second)) averages[it->first] = {it->second.size, it->second.digest};
    return averages;
}

void InPlaceLedger::Adopt(int32_t frame) {
    uint64_t size = 0;
    Digest128 digest;
    if (!DigestFile(folder_ + naming_.Name(frame), size, digest)) return;
    const size_t partner = ledger_.PartnerIndex(partner_);
    if (std::find(thisPair_.begin(), thisPair_.end(), partner) == thisPair_.end()) thisPair_.push_back(partner);
    ledger_.entries[frame] = {size, digest, partner, std::string()};
    changed_ = true;
}

void InPlaceLedger::WriteGroup(const std::vector<Average>& group) {
    const size_t partner = ledger_.PartnerIndex(partner_);
    if (std::find(thisPair_.begin(), thisPair_.end(), partner) == thisPair_.end()) thisPair_.push_back(partner);
    before_.clear();
    for (const Average& average : group) {
        const auto it = ledger_.entries.find(average.frame);
        before_.emplace_back(average.frame, it == ledger_.entries.end() ? std::nullopt
                                                                         : std::optional<Ledger::Entry>(it->second));
        Ledger::Entry& entry = ledger_.entries[average.frame];
        entry.size = average.size;
        entry.digest = average.digest;
        entry.partner = partner;
        entry.temporary = average.temporary;
    }
    changed_ = true;
    Write();
}

void InPlaceLedger::CorrectGroup(size_t placed) {
    for (size_t i = placed; i < before_.size(); ++i) {
        if (before_[i].second) {
            ledger_.entries[before_[i].first] = *before_[i].second;
        } else {
            ledger_.entries.erase(before_[i].first);
        }
    }
    before_.resize(std::min(placed, before_.size()));
    changed_ = true;
    Write();
}

void InPlaceLedger::GroupPlaced() {
    for (const auto& [frame, entry] : before_) {
        (void)entry;
        const auto it = ledger_.entries.find(frame);
        if (it != ledger_.entries.end() && !it->second.temporary.empty()) {
            it->second.temporary.clear();
            changed_ = true;
        }
    }
    before_.clear();
}

void InPlaceLedger::Write() {
    if (!changed_) return;
    // Once a run, on the job's thread: a look at every entry's frame is no
    // work for the window's start, which only reads the ledger.
    if (!swept_) {
        DropVanished();
        swept_ = true;
    }
    const std::string text = FormatLedger(ledger_);
    platform::PendingFile file(folder_ + kLedgerName, {{text.data(), text.size()}});
    platform::HideFile(folder_ + file.TemporaryName());
    file.Commit();
    changed_ = false;
}

bool InPlaceLedger::NamesTemporary(const std::string& folder, const std::string& name) {
    std::string text;
    Ledger ledger;
    if (platform::ReadSmallFile(folder + kLedgerName, kLargestLedger, text) != platform::SmallFileRead::Read ||
        !ParseLedger(text, ledger).empty())
        return false;
    for (const auto& [frame, entry] : ledger.entries) {
        (void)frame;
        if (entry.temporary.size() == name.size() &&
            SameLetters(name.data(), entry.temporary.data(), name.size(), platform::kFileNamesIgnoreCase))
            return true;
    }
    return false;
}

InPlaceStart DecideInPlaceStart(const std::vector<int32_t>& averaged, int32_t first, int32_t last) {
    InPlaceStart start;
    start.first = first;
    if (averaged.empty()) return start;
    // The frames a run cut short left averaged at the start of its range.
    size_t prefix = 0;
    while (prefix < averaged.size() && int64_t{averaged[prefix]} == int64_t{first} + int64_t(prefix)) ++prefix;
    if (prefix == averaged.size() && averaged.back() < last) {
        start.first = averaged.back() + 1;
        return start;
    }
    start.ask = true;
    start.askFrom = averaged.front();
    start.askTo = averaged.back();
    return start;
}

InPlaceStart StartInPlaceByFolders(const std::string& source1, const std::string& source2,
                                   const std::string& destination, int32_t first, int32_t last,
                                   FrameFormat format) {
    const std::string folder = JobFolderText(destination);
    const bool destinationIs1 = platform::SameFolder(folder, JobFolderText(source1));
    InPlaceLedger ledger(folder, JobFolderText(destinationIs1 ? source2 : source1), format);
    std::vector<std::string> notices;
    ledger.Load(notices);
    return DecideInPlaceStart(ledger.AveragedFrames(first, last), first, last);
}
