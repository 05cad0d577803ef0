// The record of the running job in its destination folder, kept as the
// frames go in place: before a group is renamed into place, the record
// names the group's temporaries (complete, their data on the disk) and is
// made durable with the folder's flush; after a cut, the next run of the
// same sources finishes the renames the record names and goes on after
// them. So the record never claims a frame that is not on the disk, and
// never lags behind a counted frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/RunRecord.h"
#include "core/RunRecordSearch.h"

class RunRecordFile {
public:
    // destination: the job's folder text, ending in its separator. Folder
    // texts that a record cannot hold (a line break in a name), and a
    // destination whose paths have no room for the record's name, leave the
    // run without a record, as runs were before there was one.
    RunRecordFile(std::string destination, RunRecord record);

    // Of the records found in the destination, the sound one of a run from
    // these two sources to last (folder texts as the job holds them).
    static std::optional<RunRecord> Find(const RunRecordSearch& found, const std::string& source1,
                                         const std::string& source2, int32_t last);
    // Finishes the commit a cut interrupted: each pending frame whose
    // temporary still waits is renamed into place, then the folder is
    // flushed. FileError when that fails.
    static void FinishInterruptedCommit(const std::string& destination, const RunRecord& record);
    // The temporaries that the records found name: a run's clean-up must
    // leave them for the run they belong to.
    static std::vector<std::string> NamedTemporaries(const RunRecordSearch& found);

    // Writes the record with every frame below next in place and pending
    // about to be renamed, its data durable, renamed over the last one; the
    // caller's flush of the folder makes it durable. FileError on failure,
    // the record on the disk as it was.
    void Write(int32_t next, std::vector<RunRecord::Pending> pending);
    // The run has finished its range: the record goes (with the next flush of the folder).
    void Remove();

    const RunRecord& Record() const { return record_; }

private:
    std::string destination_;
    RunRecord record_;
    bool kept_;  // false: the record cannot be written
};
