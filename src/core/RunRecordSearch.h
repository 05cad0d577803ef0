// The records of unfinished runs in a destination folder, read and judged
// each on its own (RunRecords, beside the job, says what they mean together).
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
