// The records of unfinished runs in a destination folder, and the one a
// start with the same two sources resumes.
#pragma once

#include <string>
#include <vector>

#include "RunRecord.h"

// A folder text as the job keeps it: one separator at its end. Records
// hold the job's texts, so comparing in this form is comparing as the job
// would (byte for byte, no other resolving of the path).
std::string JobFolderText(const std::string& field);

struct FoundRunRecord {
    std::string name;  // in the folder searched
    RunRecord record;
};

struct IgnoredRunRecord {
    std::string name;
    std::string reason;  // English, one line, for zeft-cli's stderr
};

struct RunRecordSearch {
    std::vector<FoundRunRecord> sound;      // in rising order of their last frame
    std::vector<IgnoredRunRecord> ignored;  // and why
};

// Every run record in folder (a field text), read and judged; a folder that
// cannot be listed has none.
RunRecordSearch FindRunRecords(const std::string& folder);

// Keeps in search.sound only the records of a run from source1 and source2
// (field texts) whose numbers lie among the frames source1 holds; the
// others join search.ignored with why. The frames are looked for only when
// there is a record to judge by them.
void KeepRunsFrom(RunRecordSearch& search, const std::string& source1, const std::string& source2);

// Of the records kept, the one with frames left (ResumeFrame() <= last)
// that resumes lowest; nullptr when none has any left. A range split into
// parts leaves a record per part, and the lowest is where one run of the
// whole would go on.
const FoundRunRecord* LowestUnfinished(const RunRecordSearch& search);
