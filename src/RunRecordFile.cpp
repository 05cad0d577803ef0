#include "RunRecordFile.h"

#include <stdexcept>
#include <utility>

#include "core/PathText.h"
#include "platform/FileSystem.h"
#include "platform/PendingFile.h"
#include "platform/StateFile.h"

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
    platform::PendingFile(destination_ + RunRecordName(record_.last), {{text.data(), text.size()}},
                          platform::PendingFile::Shown::Hidden)
        .Commit();
}

void RunRecordFile::Finish(int32_t end) {
    // The run's own frames first .. end as one more span: end may be the
    // largest frame number, with no number after it.
    RunRecord done = record_;
    done.next = done.first;
    done.pending.clear();
    done.averaged.push_back({record_.first, end});
    const std::vector<RunRecord::Span> claims = done.Claims();
    if (!kept_ || (claims.size() == 1 && claims.front().to == done.last)) {
        Remove();
        return;
    }
    // The lowest claim first, as a run of it alone would have left it; it
    // ends below last, the others lie above it.
    record_.first = claims.front().from;
    record_.averaged.assign(claims.begin() + 1, claims.end());
    Write(claims.front().to + 1, {});
}

void RunRecordFile::Remove() {
    if (!kept_) return;
    if (!platform::RemoveFile(destination_ + RunRecordName(record_.last)))
        throw platform::FileError("cannot remove the run record");
}
