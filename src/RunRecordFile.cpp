#include "RunRecordFile.h"

#include <stdexcept>
#include <utility>

#include "core/PathText.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/PendingFile.h"
#include "platform/StateFile.h"
#include "platform/TemporaryName.h"

RunRecordFile::RunRecordFile(std::string destination, RunRecord record)
    : destination_(std::move(destination)), record_(std::move(record)), kept_(true) {
    try {
        FormatRunRecord(record_);
    } catch (const std::invalid_argument&) {
        kept_ = false;
    }
    // Its name is longer than a frame's: a destination that takes frames
    // with no room to spare goes without.
    if (!platform::PathFits(destination_ + RunRecordName(record_.last))) kept_ = false;
}

std::optional<RunRecord> RunRecordFile::Find(const RunRecordSearch& records, const std::string& source1,
                                             const std::string& source2, int32_t last) {
    for (const FoundRunRecord& found : records.sound) {
        const RunRecord& record = found.record;
        if (record.last == last && record.source1 == source1 && record.source2 == source2) return record;
    }
    return std::nullopt;
}

void RunRecordFile::FinishInterruptedCommit(const std::string& destination, const RunRecord& record) {
    bool moved = false;
    for (const RunRecord::Pending& pending : record.pending) {
        // Only a name of the program's own temporaries, and only in this folder.
        if (!platform::IsTemporaryFileName(pending.temporary.data(), pending.temporary.size(), false)) continue;
        const std::string temporary = destination + pending.temporary;
        if (!platform::PathExists(temporary)) continue;  // renamed before the cut
        if (!platform::MoveOver(temporary, destination + FrameFileName(pending.frame)))
            throw platform::FileError("cannot finish an interrupted commit");
        moved = true;
    }
    if (moved) platform::FlushFolder(destination);
}

std::vector<std::string> RunRecordFile::NamedTemporaries(const RunRecordSearch& records) {
    std::vector<std::string> names;
    for (const FoundRunRecord& found : records.sound)
        for (const RunRecord::Pending& pending : found.record.pending) names.push_back(pending.temporary);
    return names;
}

void RunRecordFile::Write(int32_t next, std::vector<RunRecord::Pending> pending) {
    record_.next = next;
    record_.pending = std::move(pending);
    if (!kept_) return;
    std::string text;
    try {
        text = FormatRunRecord(record_);
    } catch (const std::invalid_argument&) {
        // Only the frame 2147483647 has no number after it to resume at: no
        // record is better than one that stays behind.
        Remove();
        return;
    }
    platform::PendingFile file(destination_ + RunRecordName(record_.last), {{text.data(), text.size()}});
    platform::HideFile(destination_ + file.TemporaryName());
    file.Commit();
}

void RunRecordFile::Remove() {
    if (!kept_) return;
    if (!platform::RemoveFile(destination_ + RunRecordName(record_.last)))
        throw platform::FileError("cannot remove the run record");
}
