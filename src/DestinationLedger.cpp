#include "DestinationLedger.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "core/FrameRange.h"
#include "core/PathText.h"
#include "core/RunRecordSearch.h"
#include "formats/CodedFrame.h"
#include "platform/FolderListing.h"
#include "platform/FileSystem.h"
#include "platform/PendingFile.h"
#include "platform/StateFile.h"

namespace {

// An entry is a line of about 70 bytes: room for millions of frames, and a
// bound on what a file under the ledger's name makes the run read (which
// takes only what the file holds).
constexpr size_t kLargestLedger = size_t(256) << 20;
constexpr size_t kDigestPiece = size_t(256) << 10;
// A journal is written anew once its lines outnumber its entries twice
// over (and this many): each line is then written at most three times.
constexpr size_t kJournalSlack = 1024;

std::string FrameText(int32_t frame) { return "frame " + FrameNumberText(frame); }

bool Holds(const std::string& path, const Ledger::Entry& entry) {
    uint64_t size = 0;
    Digest128 digest;
    return DigestFile(path, size, digest) && size == entry.size && digest == entry.digest;
}

}  // namespace

LedgerRead ReadLedgerFile(const std::string& path, const LedgerParser::Keep& keep, Ledger& ledger,
                          std::string& reason, uint64_t& size) {
    // Read as small files are, so that others may still append to it,
    // rename over it or remove it meanwhile (the window beside a run, a
    // part beside another); its text goes as soon as its lines are taken.
    std::string text;
    switch (platform::ReadSmallFile(path, kLargestLedger, text)) {
        case platform::SmallFileRead::Read: break;
        case platform::SmallFileRead::Missing: return LedgerRead::Missing;
        case platform::SmallFileRead::Unreadable: return LedgerRead::Unreadable;
        case platform::SmallFileRead::TooLarge:
            reason = "too large for a ledger";
            return LedgerRead::Damaged;
    }
    size = text.size();
    Ledger read;
    reason = ParseLedger(text, read, keep);
    if (!reason.empty()) return LedgerRead::Damaged;
    ledger = std::move(read);
    return LedgerRead::Read;
}

bool DigestFile(const std::string& path, uint64_t& size, Digest128& digest) {
    try {
        platform::InputFile file(path);
        // Not filled first: a small file touches the memory it takes, not the whole piece.
        const size_t pieceBytes = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(file.Size(), 1), kDigestPiece));
        const std::unique_ptr<uint8_t[]> piece(new uint8_t[pieceBytes]);
        FrameDigest sum;
        uint64_t offset = 0;
        for (;;) {
            const size_t read = file.ReadAt(offset, piece.get(), pieceBytes);
            if (read == 0) break;
            sum.Add(piece.get(), read);
            offset += read;
        }
        size = offset;
        digest = sum.Result();
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

std::string LedgerSources::Text() const {
    std::string text;
    for (size_t i = 0; i < folders.size(); ++i)
        text += (i == 0 ? "" : " ") + folders[i] + (weights.empty() ? "" : " weight " + std::to_string(weights[i]));
    return weights.empty() ? text : text + " replacing weight " + std::to_string(ownWeight);
}

DestinationLedger::DestinationLedger(std::string folder, std::string file, LedgerSources sources,
                                     const FrameNaming& naming)
    : folder_(std::move(folder)), file_(std::move(file)), sources_(std::move(sources)), naming_(naming) {
    partner_.text = sources_.Text();
}

// A file as notices name it: by its frame where it is one of the run's.
std::string DestinationLedger::Describe(const std::string& name) const {
    int32_t frame = 0;
    return FrameOf(name, frame) ? FrameText(frame) : name;
}

bool DestinationLedger::Load(std::vector<std::string>& notices) {
    ledger_ = Ledger();
    appendable_ = false;
    whole_ = true;
    std::string reason;
    uint64_t size = 0;
    const LedgerRead read =
        kept_ ? ReadLedgerFile(folder_ + file_, Keeps(true), ledger_, reason, size) : LedgerRead::Missing;
    if (read == LedgerRead::Unreadable) {
        notices.push_back("cannot read the ledger " + folder_ + file_);
        return false;
    }
    if (read == LedgerRead::Damaged) {
        ledger_ = Ledger();
        changed_ = true;
        notices.push_back("ignoring the ledger " + folder_ + file_ + ": " + reason);
    } else if (read == LedgerRead::Read && ledger_.version == Ledger::kOldVersion) {
        NameOldEntries();
        changed_ = true;
    } else if (read == LedgerRead::Read && ledger_.torn) {
        // What follows the last line break is written over by the next
        // whole write, which takes what the file holds: all of it.
        if (ReadLedgerFile(folder_ + file_, nullptr, ledger_, reason, size) != LedgerRead::Read) {
            notices.push_back("cannot read the ledger " + folder_ + file_);
            return false;
        }
        changed_ = true;
    } else if (read == LedgerRead::Read) {
        appendable_ = true;
        whole_ = !viewed_;
        fileSize_ = size;
        partnersWritten_ = ledger_.partners.size();
        // A journal whose lines about these frames outnumber them twice over is due.
        changed_ = ledger_.lines > 2 * ledger_.entries.size() + kJournalSlack;
    }
    lines_ = ledger_.lines;
    entries_ = ledger_.entries.size();
    FindThisPair();
    return LoadOthers(notices);
}

// What a read of a ledger holds of it: with a range asked for (Within),
// the entries of its frames of the run's naming (of the run's own file
// from ownFrom), and there any whose rename was under way (the interrupted
// commit's to settle); else all.
LedgerParser::Keep DestinationLedger::Keeps(bool underWay) const {
    if (!viewed_) return nullptr;
    return [this, underWay](const std::string& name, bool named) {
        int32_t frame = 0;
        return (underWay && named) ||
               (FrameOf(name, frame) && frame >= (underWay ? ownFrom_ : viewFirst_) && frame <= viewLast_);
    };
}

// The other ledger files in the folder: parts running or cut beside this
// run, or a folder's ledger beside a part's. Their settled entries count;
// their commits under way are their own runs' to finish.
bool DestinationLedger::LoadOthers(std::vector<std::string>& notices) {
    others_.clear();
    std::vector<std::string> names;
    platform::ListFolder(folder_, [&](const char* name, size_t length) {
        int32_t last = 0;
        if (IsLedgerFileName(name, length, platform::kFileNamesIgnoreCase, last) &&
            !(length == file_.size() && SameLetters(name, file_.c_str(), length, platform::kFileNamesIgnoreCase)))
            names.emplace_back(name, length);
    });
    for (const std::string& name : names) {
        Ledger other;
        std::string reason;
        uint64_t size = 0;
        const LedgerRead read = ReadLedgerFile(folder_ + name, Keeps(false), other, reason, size);
        if (read == LedgerRead::Missing) continue;  // a part ended meanwhile
        if (read == LedgerRead::Unreadable) {
            notices.push_back("cannot read the ledger " + folder_ + name);
            return false;
        }
        if (read == LedgerRead::Damaged || other.version != Ledger::kVersion) {
            if (read == LedgerRead::Damaged) notices.push_back("ignoring the ledger " + folder_ + name + ": " + reason);
            continue;
        }
        const std::vector<bool> ofThisRun = OfThisRun(other.partners);
        for (const auto& [file, entry] : other.entries)
            if (entry.temporary.empty()) others_.emplace(file, Other{entry.size, entry.digest, ofThisRun[entry.partner]});
    }
    return true;
}

// The sample's files in this run's sources, read now: a frame's file of
// one source as it is (as ever); of several each one's size, digest and
// weight, in an order of their own, digested together. False when any
// cannot be read, or the sample is no frame of these namings.
bool DestinationLedger::SampleOf(const std::string& sample, Ledger::Partner& found) const {
    found.sample = sample;
    if (sources_.folders.empty()) return false;
    if (sources_.folders.size() == 1 && sources_.weights.empty())
        return DigestFile(sources_.folders[0] + sample, found.size, found.digest);
    int32_t frame = 0;
    size_t named = 0;
    while (named < sources_.namings.size() &&
           !sources_.namings[named].NumberOf(sample.data(), sample.size(), false, frame))
        ++named;
    if (named == sources_.namings.size()) return false;
    std::vector<std::array<uint64_t, 4>> files;
    found.size = 0;
    for (size_t i = 0; i < sources_.folders.size(); ++i) {
        uint64_t size = 0;
        Digest128 digest;
        if (!DigestFile(sources_.folders[i] + sources_.namings[i].Name(frame), size, digest)) return false;
        files.push_back({sources_.weights.empty() ? 1 : sources_.weights[i], size, digest.high, digest.low});
        found.size += size;
    }
    std::sort(files.begin(), files.end());
    FrameDigest sum;
    for (const auto& file : files) sum.Add(file.data(), sizeof file);
    const uint64_t own = sources_.ownWeight;
    sum.Add(&own, sizeof own);
    found.digest = sum.Result();
    return true;
}

// The same sources by their bytes: the files a partner's sample names hold
// them in this run's sources, wherever those lie. A partner of version 1 (or
// one whose frames could not be read) by its text. Only a run's going on
// after its own averages without a question depends on it.
std::vector<bool> DestinationLedger::OfThisRun(const std::vector<Ledger::Partner>& partners) const {
    std::vector<bool> same(partners.size(), false);
    std::map<std::string, std::optional<Ledger::Partner>> read;  // by sample, as read once
    for (size_t i = 0; i < partners.size(); ++i) {
        const Ledger::Partner& known = partners[i];
        if (known.sample == "-") {
            same[i] = known.text == partner_.text;
            continue;
        }
        auto [it, added] = read.emplace(known.sample, std::nullopt);
        if (added) {
            Ledger::Partner found;
            if (SampleOf(known.sample, found)) it->second = found;
        }
        same[i] = it->second && it->second->size == known.size && it->second->digest == known.digest;
    }
    return same;
}

void DestinationLedger::FindThisPair() {
    thisPair_.clear();
    const std::vector<bool> same = OfThisRun(ledger_.partners);
    for (size_t i = 0; i < same.size(); ++i)
        if (same[i]) thisPair_.push_back(i);
}

// This run's sources as the ledger names them: their files of the first
// frame it names, as read now (from the cache: the run has just read them).
size_t DestinationLedger::PartnerOf(int32_t frame) {
    if (partner_.sample == "-" && !sources_.folders.empty()) {
        Ledger::Partner sampled = partner_;
        if (SampleOf(sources_.namings[0].Name(frame), sampled)) partner_ = sampled;
    }
    const size_t index = ledger_.PartnerIndex(partner_);
    if (!OfThisPair({0, {}, index, {}})) thisPair_.push_back(index);
    return index;
}

// Version 1 named an entry by its frame number alone: one whose rename was
// under way names the file its temporary's bytes are a frame of; any other
// names each file of that number that may hold its bytes (a plain file of
// its size, or a link whose bytes only a read tells), and where none can be
// looked at, the one of the run's format (version 1 knew the job's own names alone).
void DestinationLedger::NameOldEntries() {
    std::map<std::string, Ledger::Entry, FrameNameOrder> named;
    for (const auto& [digits, entry] : ledger_.entries) {
        const int32_t frame = FrameOfFileName(digits + ".x");
        const std::string temporary = folder_ + entry.temporary;
        if (!entry.temporary.empty() && platform::PathExists(temporary)) {
            const bool tiffName = platform::PathExists(folder_ + FrameFileName(frame, FrameFormat::Tiff));
            named[FrameFileName(frame, FormatOfFrameFile(temporary, tiffName))] = entry;
            continue;
        }
        bool unknown = false, found = false;
        for (int i = 0; i < kFrameFormats; ++i) {
            const std::string name = FrameFileName(frame, static_cast<FrameFormat>(i));
            platform::FileIdentity identity;
            if (platform::FileIdentityAt(folder_ + name, identity)) {
                if (identity.regular && identity.size != entry.size) continue;
                named[name] = entry;
                found = true;
            } else if (!platform::PathIsGone(folder_ + name)) {
                unknown = true;
            }
        }
        if (!found && unknown) named[FrameFileName(frame, naming_.format)] = entry;
    }
    ledger_.entries = std::move(named);
}

// An entry whose file is gone, or a plain file of another size now, names
// bytes that are no longer there: it counts for nothing and goes with the
// next write, so the ledger does not grow with frames long replaced. A file
// that cannot be looked at now (a share's passing error) keeps its entry. A
// rename under way is the interrupted commit's to settle.
void DestinationLedger::DropVanished(Ledger& ledger) const {
    for (auto it = ledger.entries.begin(); it != ledger.entries.end();) {
        const std::string path = folder_ + it->first;
        platform::FileIdentity found;
        bool held = !it->second.temporary.empty();
        if (!held && platform::FileIdentityAt(path, found)) {
            // Not a plain file (a link): only its bytes tell, when a run reads them.
            held = !found.regular || found.size == it->second.size;
        } else if (!held) {
            held = !platform::PathIsGone(path);
        }
        if (held) {
            ++it;
        } else {
            it = ledger.entries.erase(it);
        }
    }
}

bool DestinationLedger::OfThisPair(const Ledger::Entry& entry) const {
    return std::find(thisPair_.begin(), thisPair_.end(), entry.partner) != thisPair_.end();
}

void DestinationLedger::FinishInterruptedCommit(std::vector<std::string>& notices, bool putInPlace) {
    bool moved = false;
    std::string lines;
    size_t count = 0;
    for (auto it = ledger_.entries.begin(); it != ledger_.entries.end();) {
        Ledger::Entry& entry = it->second;
        const std::string temporary = folder_ + entry.temporary;
        if (entry.temporary.empty() || (!putInPlace && platform::PathExists(temporary))) {
            ++it;
            continue;
        }
        const std::string& name = it->first;
        const std::string where = entry.temporary + " (" + Describe(name) + ")";
        uint64_t size = 0;
        Digest128 digest;
        bool counts = false;
        const bool readable = DigestFile(temporary, size, digest);
        if (readable && size == entry.size && digest == entry.digest) {
            // Into the name it was written for, whatever format this run reads.
            if (!platform::MoveOver(temporary, folder_ + name))
                throw platform::FileError("cannot finish an interrupted commit");
            moved = counts = true;
        } else {
            if (readable) {
                notices.push_back("left alone " + where + ": not the bytes the ledger names");
            } else if (platform::PathExists(temporary)) {
                notices.push_back("left alone " + where + ": it cannot be read");
            }
            // Renamed before the cut, as a rule: the file says whether it was.
            // One that cannot be read now (a share's passing error) keeps its
            // entry as it is, for a later run to settle.
            const bool read = DigestFile(folder_ + name, size, digest);
            if (!read && !platform::PathIsGone(folder_ + name)) {
                ++it;
                continue;
            }
            counts = read && size == entry.size && digest == entry.digest;
        }
        ++count;
        if (counts) {
            entry.temporary.clear();
            lines += LedgerEntryLine(name, entry, ledger_.partners.size());
            ++it;
        } else {
            lines += LedgerGoneLine(name);
            it = ledger_.entries.erase(it);
        }
    }
    if (moved) platform::FlushFolder(folder_);
    // Settled before anything else is written: what the temporaries held is in place or gone.
    due_ += lines;
    dueLines_ += count;
}

std::vector<AveragedFrame> DestinationLedger::AveragedFrames(int32_t first, int32_t last) const {
    std::map<int32_t, AveragedFrame> frames;
    for (const auto& [name, entry] : ledger_.entries) {
        int32_t frame = 0;
        if (!FrameOf(name, frame) || frame < first || frame > last) continue;
        bool averaged = false, pending = false;
        if (!entry.temporary.empty()) {
            // A rename under way at a cut: averaged when either file holds the bytes.
            averaged = Holds(folder_ + name, entry);
            pending = !averaged && Holds(folder_ + entry.temporary, entry);
        } else {
            platform::FileIdentity found;
            averaged = platform::FileIdentityAt(folder_ + name, found) && found.regular && found.size == entry.size;
        }
        if (averaged || pending) frames[frame] = {frame, OfThisPair(entry), pending};
    }
    for (const auto& [name, other] : others_) {
        int32_t frame = 0;
        platform::FileIdentity found;
        if (FrameOf(name, frame) && frame >= first && frame <= last && frames.count(frame) == 0 &&
            platform::FileIdentityAt(folder_ + name, found) && found.regular && found.size == other.size)
            frames[frame] = {frame, other.thisPair, false};
    }
    std::vector<AveragedFrame> rising;
    for (const auto& [frame, averaged] : frames) rising.push_back(averaged);
    return rising;
}

// The entries of the run's naming, each under the frame it names: the
// ledger's order is by name, and only the naming tells a name's frame.
std::map<int32_t, DestinationLedger::Held> DestinationLedger::AveragesOf(int32_t first, int32_t last, bool thisPairOnly) const {
    std::map<int32_t, Held> averages;
    for (const auto& [name, entry] : ledger_.entries) {
        int32_t frame = 0;
        if (FrameOf(name, frame) && frame >= first && frame <= last && (!thisPairOnly || OfThisPair(entry)))
            averages[frame] = {entry.size, entry.digest};
    }
    for (const auto& [name, other] : others_) {
        int32_t frame = 0;
        if (FrameOf(name, frame) && frame >= first && frame <= last && (!thisPairOnly || other.thisPair))
            averages.emplace(frame, Held{other.size, other.digest});
    }
    return averages;
}

void DestinationLedger::Adopt(int32_t frame) {
    uint64_t size = 0;
    Digest128 digest;
    if (!DigestFile(folder_ + NameOf(frame), size, digest)) return;
    const Ledger::Entry entry{size, digest, PartnerOf(frame), std::string()};
    ledger_.entries[NameOf(frame)] = entry;
    due_ += LedgerEntryLine(NameOf(frame), entry, ledger_.partners.size());
    ++dueLines_;
}

void DestinationLedger::WriteGroup(const std::vector<Average>& group) {
    if (group.empty()) return;
    const size_t partner = PartnerOf(group.front().frame);
    before_.clear();
    std::string lines;
    for (const Average& average : group) {
        const std::string name = NameOf(average.frame);
        const auto it = ledger_.entries.find(name);
        before_.emplace_back(name, it == ledger_.entries.end() ? std::nullopt : std::optional<Ledger::Entry>(it->second));
        if (it == ledger_.entries.end() && Unwritten(average.frame)) ++entries_;
        const Ledger::Entry entry{average.size, average.digest, partner, average.temporary};
        ledger_.entries[name] = entry;
        lines += LedgerEntryLine(name, entry, ledger_.partners.size());
    }
    try {
        Append(lines, group.size());
    } catch (...) {
        CorrectGroup(0);  // in memory only, should its write fail as well
        throw;
    }
}

void DestinationLedger::CorrectGroup(size_t placed) {
    std::string lines;
    for (size_t i = placed; i < before_.size(); ++i) {
        const auto& [name, entry] = before_[i];
        if (entry) {
            ledger_.entries[name] = *entry;
            lines += LedgerEntryLine(name, *entry, ledger_.partners.size());
        } else {
            ledger_.entries.erase(name);
            lines += LedgerGoneLine(name);
        }
    }
    const size_t count = before_.size() - std::min(placed, before_.size());
    before_.resize(std::min(placed, before_.size()));
    Append(lines, count);
}

void DestinationLedger::GroupPlaced() {
    // Said by a line with the next append: a ledger naming temporaries
    // already renamed is read by the files' bytes meanwhile. The group's
    // entries are in the file; a run needs none of them again, and holds
    // only what it read at its start.
    for (const auto& [name, entry] : before_) {
        (void)entry;
        ledger_.entries.erase(name);
        whole_ = false;
    }
    if (!before_.empty()) placedDue_ = true;
    before_.clear();
}

// Whether no line of this run names frame yet: a frame written again
// within a run (only a test does that) adds a line, not an entry.
bool DestinationLedger::Unwritten(int32_t frame) {
    if (written_.empty()) writtenFrom_ = frame;
    if (frame < writtenFrom_) {
        written_.insert(written_.begin(), size_t(int64_t{writtenFrom_} - frame), false);
        writtenFrom_ = frame;
    }
    const size_t at = size_t(int64_t{frame} - writtenFrom_);
    if (at >= written_.size()) written_.resize(at + 1, false);
    const bool unwritten = !written_[at];
    written_[at] = true;
    return unwritten;
}

// The group's lines after those on the disk, made durable before its renames
// begin; written whole instead where the file is not as this run last left
// it, or its journal is due for compaction.
void DestinationLedger::Append(const std::string& lines, size_t count) {
    if (!kept_ || (lines.empty() && due_.empty() && !placedDue_)) return;
    lines_ += count + dueLines_;
    if (!appendable_) {
        // Never written, or not as this run last left it: what the run
        // holds is all of it, due lines and all.
        due_.clear();
        dueLines_ = 0;
        placedDue_ = false;
        changed_ = true;
        Write();
        return;
    }
    std::string text = placedDue_ ? kLedgerPlacedLine : "";
    for (size_t i = partnersWritten_; i < ledger_.partners.size(); ++i)
        text += LedgerPartnerLine(i, ledger_.partners[i]);
    text += due_;
    text += lines;
    if (!platform::AppendToFile(folder_ + file_, fileSize_, text)) {
        appendable_ = false;
        throw platform::FileError("cannot append to the ledger");
    }
    due_.clear();
    dueLines_ = 0;
    placedDue_ = false;
    fileSize_ += text.size();
    partnersWritten_ = ledger_.partners.size();
    if (lines_ > 2 * entries_ + kJournalSlack) {
        changed_ = true;
        Write();
    }
}

// What is due goes after the lines on the disk; the whole is written anew
// (compacted) where it is due: from what the run holds where that is all
// of it, else from the file, read whole once.
void DestinationLedger::Write() {
    if (!kept_) return;
    if (!changed_) {
        Append(std::string(), 0);
        return;
    }
    if (!whole_) {
        Append(std::string(), 0);
        std::string reason;
        uint64_t size = 0;
        if (ReadLedgerFile(folder_ + file_, nullptr, ledger_, reason, size) != LedgerRead::Read || ledger_.torn)
            throw platform::FileError("cannot read the ledger to write it anew");
    }
    due_.clear();
    dueLines_ = 0;
    placedDue_ = false;
    DropVanished(ledger_);
    ledger_.DropUnusedPartners();
    const std::string text = FormatLedger(ledger_);
    appendable_ = false;
    platform::PendingFile file(folder_ + file_, {{text.data(), text.size()}});
    platform::HideFile(folder_ + file.TemporaryName());
    file.Commit();
    changed_ = false;
    appendable_ = true;
    fileSize_ = text.size();
    partnersWritten_ = ledger_.partners.size();
    lines_ = entries_ = ledger_.entries.size();
    // What the run holds is what it would have read: only its range, where it asked for one.
    if (viewed_) {
        Ledger view;
        ParseLedger(text, view, Keeps(true));
        ledger_ = std::move(view);
    }
    whole_ = !viewed_;
    FindThisPair();
}

void DestinationLedger::KeepRange(int32_t first, int32_t last) {
    if (first > last) return;
    const bool same = ledger_.last == last && ledger_.first >= 0;
    const int32_t kept = same ? std::min(ledger_.first, first) : first;
    if (same && kept == ledger_.first) return;
    ledger_.first = kept;
    ledger_.last = last;
    // Appended to a journal already there; a new one's first write holds
    // it, range and all: a run that writes nothing leaves nothing.
    if (appendable_) due_ += LedgerRunLine(kept, last);
}

bool DestinationLedger::OfOtherSources() const {
    return !ledger_.entries.empty() &&
           std::none_of(ledger_.entries.begin(), ledger_.entries.end(),
                        [&](const auto& named) { return OfThisPair(named.second); });
}

bool DestinationLedger::RangeDone(int32_t placedFrom) const {
    if (ledger_.first < 0) return false;
    const int32_t to = std::min(ledger_.last, placedFrom == INT32_MIN ? ledger_.last : placedFrom - 1);
    int64_t frames = 0;
    for (const auto& [name, entry] : ledger_.entries) {
        int32_t frame = 0;
        if (FrameOf(name, frame) && frame >= ledger_.first && frame <= to && OfThisPair(entry) &&
            entry.temporary.empty())
            ++frames;
    }
    return frames == int64_t{to} - ledger_.first + 1;
}

void DestinationLedger::Remove() {
    if (kept_ && !platform::RemoveFile(folder_ + file_)) throw platform::FileError("cannot remove the ledger");
    appendable_ = false;
    changed_ = false;
}

bool LedgersNameTemporary(const std::string& folder, const std::string& name) {
    std::vector<std::string> files;
    platform::ListFolder(folder, [&](const char* file, size_t length) {
        int32_t last = 0;
        if (IsLedgerFileName(file, length, platform::kFileNamesIgnoreCase, last)) files.emplace_back(file, length);
    });
    const LedgerParser::Keep underWay = [](const std::string&, bool named) { return named; };
    for (const std::string& file : files) {
        Ledger ledger;
        std::string reason;
        uint64_t size = 0;
        if (ReadLedgerFile(folder + file, underWay, ledger, reason, size) != LedgerRead::Read) continue;
        for (const auto& [frame, entry] : ledger.entries) {
            (void)frame;
            if (entry.temporary.size() == name.size() &&
                SameLetters(name.data(), entry.temporary.data(), name.size(), platform::kFileNamesIgnoreCase))
                return true;
        }
    }
    return false;
}

RunStart DecideStart(const std::vector<AveragedFrame>& averaged, int32_t first, int32_t last, bool inPlace) {
    RunStart start;
    start.first = first;
    if (averaged.empty()) return start;
    // The frames a run of this pair cut short left averaged at the start of its range.
    size_t prefix = 0;
    while (prefix < averaged.size() && averaged[prefix].thisPair &&
           int64_t{averaged[prefix].frame} == int64_t{first} + int64_t(prefix))
        ++prefix;
    if (prefix == averaged.size() && averaged.back().frame < last) {
        start.first = averaged.back().frame + 1;
        return start;
    }
    const auto pending = std::find_if(averaged.begin(), averaged.end(), [](const AveragedFrame& frame) { return frame.pending; });
    if (prefix == averaged.size() && pending != averaged.end()) {
        start.first = pending->frame;  // where the guard finds the commit finished
        return start;
    }
    if (!inPlace) {
        // Every frame of the range this run's already: nothing is left (a
        // part whose journal's removal a cut interrupted); else from first.
        if (prefix == averaged.size() && last < INT32_MAX) start.first = last + 1;
        return start;
    }
    start.ask = true;
    start.askFrom = averaged.front().frame;
    start.askTo = averaged.back().frame;
    return start;
}

RunStart StartOf(const DestinationLedger& ledger, const std::vector<RunRecord::Span>& claims, int32_t first,
                 int32_t last, bool inPlace) {
    std::map<int32_t, AveragedFrame> averaged;
    for (const AveragedFrame& frame : ledger.AveragedFrames(first, last)) averaged[frame.frame] = frame;
    for (const RunRecord::Span& span : claims)
        for (int64_t frame = std::max(first, span.from); frame <= std::min(last, span.to); ++frame)
            averaged.emplace(static_cast<int32_t>(frame), AveragedFrame{static_cast<int32_t>(frame), true, false});
    std::vector<AveragedFrame> frames;
    for (const auto& [frame, found] : averaged) frames.push_back(found);
    return DecideStart(frames, first, last, inPlace);
}

namespace {

std::vector<RunRecord::Span> ClaimsOf(const RunRecords& records) {
    std::vector<RunRecord::Span> claims;
    for (const FoundRunRecord& run : records.Runs())
        for (const RunRecord::Span& span : run.record.Claims()) claims.push_back(span);
    return claims;
}

}  // namespace

RunStart StartInPlaceByFolders(const std::string& source1, const std::string& source2,
                               const std::string& destination, int32_t first, int32_t last, FrameFormat format) {
    const std::string folder = JobFolderText(destination);
    const bool destinationIs1 = platform::SameFolder(folder, JobFolderText(source1));
    DestinationLedger ledger(folder, JobFolderText(destinationIs1 ? source2 : source1), format);
    ledger.Within(first, last);
    std::vector<std::string> notices;
    ledger.Load(notices);
    const RunRecords records(source1, source2, destination);
    return StartOf(ledger, ClaimsOf(records), first, last, true);
}

std::vector<RecordedPart> RecordedParts(const std::string& destination, const LedgerSources& sources,
                                        const FrameNaming& naming, const RunRecords& records,
                                        std::vector<std::string>& notices) {
    const std::string folder = JobFolderText(destination);
    std::map<int32_t, RecordedPart> parts;
    std::vector<int32_t> lasts;
    platform::ListFolder(folder, [&](const char* name, size_t length) {
        int32_t last = 0;
        if (IsLedgerFileName(name, length, platform::kFileNamesIgnoreCase, last) && last >= 0) lasts.push_back(last);
    });
    for (int32_t last : lasts) {
        DestinationLedger part(folder, PartLedgerName(last), sources, naming);
        if (!part.Load(notices) || part.RangeLast() != last) continue;
        if (part.OfOtherSources()) {
            notices.push_back("ignoring the ledger " + folder + PartLedgerName(last) +
                              ": from other sources, weights or frame names");
            continue;
        }
        const int32_t first = part.RangeFirst();
        const int32_t resume = part.RangeDone() ? last + 1 : StartOf(part, {}, first, last, false).first;
        parts[last] = {PartLedgerName(last), first, last, resume, false};
    }
    // An earlier version's record of a part with no journal yet.
    for (const FoundRunRecord& run : records.Runs()) {
        if (parts.count(run.record.last) != 0) continue;
        const int32_t resume = RunRecords::Complete(run.record) ? run.record.last + 1 : RunRecords::ResumeAt(run.record);
        parts[run.record.last] = {run.name, run.record.first, run.record.last, resume, true};
    }
    std::vector<RecordedPart> rising;
    for (const auto& [last, part] : parts) rising.push_back(part);
    return rising;
}

void EndRecordedPart(const std::string& destination, const RecordedPart& part, const RunRecords& records,
                     std::vector<std::string>& notices) {
    const std::string folder = JobFolderText(destination);
    if (part.old) {
        for (const FoundRunRecord& run : records.Runs())
            if (run.name == part.file) records.EndComplete(run, notices);
        return;
    }
    if (!platform::RemoveFile(folder + part.file)) throw platform::FileError("cannot remove the ledger");
    platform::FlushFolder(folder);
}
