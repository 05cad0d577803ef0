// The record of the running job in its destination folder, kept as the
// frames go in place: before a group is renamed into place, the record
// names the group's temporaries (complete, their data on the disk) and is
// made durable with the folder's flush; after a cut, the next run of the
// same sources finishes the renames the record names and goes on after
// them. So the record never claims a frame that is not on the disk, and
// never lags behind a counted frame.
#pragma once

#include <string>
#include <vector>

#include "core/RunRecord.h"

class RunRecordFile {
public:
    // destination: the job's folder text, ending in its separator. Folder
    // texts that a record cannot hold (a line break in a name), and a
    // destination whose paths have no room for the record's name, leave the
    // run without a record, as runs were before there was one.
    RunRecordFile(std::string destination, RunRecord record);

    // Writes the record with every frame below next in place and pending
    // about to be renamed, its data durable, renamed over the last one; the
    // caller's flush of the folder makes it durable. FileError on failure,
    // the record on the disk as it was.
    void Write(int32_t next, std::vector<RunRecord::Pending> pending);
    // The run has finished its frames up to end: the record goes (with the
    // next flush of the folder) when every frame from its lowest claim to
    // its last is done; else it stays, claiming what is averaged, and says
    // where the frames left begin.
    void Finish(int32_t end);
    void Remove();

    const RunRecord& Record() const { return record_; }

private:
    std::string destination_;
    RunRecord record_;
    bool kept_;  // false: the record cannot be written
};
