// What the records an earlier version kept of unfinished runs in a
// destination folder mean, in one place: which to trust, where a run
// resumes, and how a commit a cut interrupted is finished. This version
// writes none: the destination's ledger (DestinationLedger) is the record,
// and the job takes such records into it, then removes them.
#pragma once

#include <string>
#include <vector>

#include "core/RunRecord.h"
#include "core/RunRecordSearch.h"

class RunRecords {
public:
    // Reads every record in destination and keeps the sound ones of a run
    // from source1 and source2 (texts as typed or as the job holds them;
    // folders compared as the file system knows them). A record is ignored
    // only when it is damaged, of another version, or from other sources:
    // what it says is averaged is a fact about the disk, whatever its range.
    // Sources after the second and the weights (one a source, empty where
    // all weigh alike) must be the record's too: a record of other sources
    // or other weights is of another run.
    RunRecords(const std::string& source1, const std::string& source2, const std::string& destination,
               const std::vector<std::string>& more = {}, const std::vector<uint32_t>& weights = {},
               const std::string& names = std::string());

    // The destination is one of the sources: frames there are replaced in
    // place, and only the records tell averages from originals.
    bool InPlace() const { return inPlace_; }
    const std::vector<FoundRunRecord>& Runs() const { return runs_; }  // rising by last frame
    const std::vector<IgnoredRunRecord>& Ignored() const { return ignored_; }

    // The record a run up to last takes over (its name is by last), or nullptr.
    const FoundRunRecord* WithLast(int32_t last) const;
    // Every frame from the record's lowest claim to its last is averaged:
    // at most the renames of the last frames, or the record's removal,
    // were cut short.
    static bool Complete(const RunRecord& record);
    // Where a run from the record goes on: after its own frames, or, with
    // those done, at the first frame below them that no claim covers.
    static int32_t ResumeAt(const RunRecord& record);

    // Puts in place each temporary the record names that still waits and
    // is the file it means (a regular file of the recorded size and file
    // ID), then flushes the folder. Anything else under such a name is left
    // alone and said in notices, and notPlaced (when given) lowered to its
    // frame. FileError when a rename fails.
    void FinishInterruptedCommit(const RunRecord& record, std::vector<std::string>& notices,
                                 int32_t* notPlaced = nullptr) const;
    // A record whose frames are all in place (only its removal was cut
    // short): its commit finished, it goes. FileError when that fails.
    void EndComplete(const FoundRunRecord& run, std::vector<std::string>& notices) const;

    // Whether a record in folder names the temporary, read at this moment:
    // a running part names its temporaries before it renames them.
    static bool NamesTemporary(const std::string& folder, const std::string& name);

private:
    std::string destination_;  // ending in its separator
    std::vector<std::string> more_;  // as the job holds them
    std::vector<uint32_t> weights_;  // as a record keeps them (RecordedWeights)
    std::string names_;              // as a record keeps them
    bool inPlace_ = false;
    std::vector<FoundRunRecord> runs_;
    std::vector<IgnoredRunRecord> ignored_;
};
