#include "RunRecords.h"

#include <algorithm>

#include "core/FrameNaming.h"
#include "core/FrameRange.h"
#include "core/PathText.h"
#include "core/WeightedMean.h"
#include "formats/CodedFrame.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/PendingFile.h"
#include "platform/StateFile.h"
#include "platform/TemporaryName.h"

namespace {

// A name from the folder against one the record holds (a temporary's, in small letters).
bool SameName(const std::string& name, const std::string& recorded) {
    // SameLetters gets a single length for both buffers, so the sizes must be found equal before
    // it reads them.
    return name.size() == recorded.size() &&
           SameLetters(name.data(), recorded.data(), name.size(), platform::kFileNamesIgnoreCase);
}

// The name a pending frame's temporary goes in place under: the record's
// own frame names where it keeps them (the outputs take source 1's), else
// the job's, in the format its bytes tell (a TIFF sequence's names end in
// ".tiff" where source 1's do).
std::string OutputName(const RunRecord& record, int32_t frame, const std::string& temporary) {
    std::vector<FrameNaming> named;
    if (!record.names.empty() && ParseNamingsText(record.names, named)) return named[0].Name(frame);
    const bool tiffName = platform::PathExists(record.source1 + FrameFileName(frame, FrameFormat::Tiff));
    return FrameFileName(frame, FormatOfFrameFile(temporary, tiffName));
}

std::string FrameText(int32_t frame) {
    return "frame " + FrameNumberText(frame);
}

}  // namespace

RunRecords::RunRecords(const std::string& source1, const std::string& source2, const std::string& destination,
                       const std::vector<std::string>& more, const std::vector<uint32_t>& weights,
                       const std::string& names)
    : destination_(JobFolderText(destination)), weights_(RecordedWeights(weights)), names_(names) {
    const std::string folder1 = JobFolderText(source1), folder2 = JobFolderText(source2);
    for (const std::string& folder : more) more_.push_back(JobFolderText(folder));
    inPlace_ = platform::SameFolder(destination_, folder1) || platform::SameFolder(destination_, folder2);
    for (const std::string& folder : more_) inPlace_ = inPlace_ || platform::SameFolder(destination_, folder);
    RunRecordSearch search = FindRunRecords(destination);
    ignored_ = std::move(search.ignored);
    for (FoundRunRecord& found : search.sound) {
        const RunRecord& record = found.record;
        bool sameMore = record.more.size() == more_.size() && RecordedWeights(record.weights) == weights_ &&
                        record.names == names_;
        for (size_t i = 0; sameMore && i < more_.size(); ++i) sameMore = platform::SameFolder(record.more[i], more_[i]);
        if (!sameMore) {
            ignored_.push_back({found.name, "from other sources, weights or frame names (" + std::to_string(record.more.size() + 2) +
                                                " sources, from " + record.source1 + ")"});
        } else if (platform::SameFolder(record.source1, folder1) && platform::SameFolder(record.source2, folder2)) {
            runs_.push_back(std::move(found));
        } else {
            ignored_.push_back({found.name, "from other source folders (" + record.source1 + " and " + record.source2 + ")"});
        }
    }
}

bool RunRecords::Complete(const RunRecord& record) {
    const std::vector<RunRecord::Span> claims = record.Claims();
    // With last 99, the single claim 0..99 is complete; claims 0..49 and 60..99 are not, and
    // neither is an empty list.
    return claims.size() == 1 && claims.front().to == record.last;
}

int32_t RunRecords::ResumeAt(const RunRecord& record) {
    if (record.ResumeFrame() <= record.last) return record.ResumeFrame();
    // Its own range done, frames below it left by a run it took over from.
    const std::vector<RunRecord::Span> claims = record.Claims();
    // With last 99, ResumeFrame() at 100 and claims 0..49 and 60..99, this gives 50. A complete
    // record gives a number past its last frame, and the empty test keeps front() off an empty
    // list.
    return claims.empty() || Complete(record) ? record.ResumeFrame() : claims.front().to + 1;
}

const FoundRunRecord* RunRecords::WithLast(int32_t last) const {
    for (const FoundRunRecord& run : runs_)
        if (run.record.last == last) return &run;
    return nullptr;
}

void RunRecords::FinishInterruptedCommit(const RunRecord& record, std::vector<std::string>& notices,
                                         int32_t* notPlaced) const {
    bool moved = false;
    const auto leftAlone = [&](int32_t frame) {
        if (notPlaced != nullptr) *notPlaced = std::min(*notPlaced, frame);
    };
    for (const RunRecord::Pending& pending : record.pending) {
        if (!platform::IsTemporaryFileName(pending.temporary.data(), pending.temporary.size(), false)) continue;
        const std::string temporary = destination_ + pending.temporary;
        const std::string where = pending.temporary + " (" + FrameText(pending.frame) + ")";
        platform::FileIdentity found;
        if (!platform::FileIdentityAt(temporary, found)) {
            // Renamed before the cut, as a rule; a file there that cannot be opened is another's.
            if (platform::PathExists(temporary)) {
                notices.push_back("left alone " + where + ": it cannot be opened");
                leftAlone(pending.frame);
            }
            continue;
        }
        if (!pending.identified) {
            notices.push_back("left alone " + where + ": a record of an earlier version names it, which cannot tell it "
                              "from another file of that name");
            leftAlone(pending.frame);
            continue;
        }
        if (!found.regular || found.size != pending.size || found.file != pending.file) {
            notices.push_back("left alone " + where + ": not the file the record names");
            leftAlone(pending.frame);
            continue;
        }
        if (!platform::MoveOver(temporary, destination_ + OutputName(record, pending.frame, temporary)))
            throw platform::FileError("cannot finish an interrupted commit");
        moved = true;
    }
    if (moved) platform::FlushFolder(destination_);
}

void RunRecords::EndComplete(const FoundRunRecord& run, std::vector<std::string>& notices) const {
    // The renames are done and flushed before the record goes: removed first, a cut in between
    // would leave temporaries that no record names.
    FinishInterruptedCommit(run.record, notices);
    if (!platform::RemoveFile(destination_ + run.name)) throw platform::FileError("cannot remove the run record");
    platform::FlushFolder(destination_);
}

bool RunRecords::NamesTemporary(const std::string& folder, const std::string& name) {
    // Sound records count whatever their sources, unlike in the constructor, so another job's
    // temporaries are recognised too.
    for (const FoundRunRecord& found : FindRunRecords(folder).sound)
        for (const RunRecord::Pending& pending : found.record.pending)
            if (SameName(name, pending.temporary)) return true;
    return false;
}
