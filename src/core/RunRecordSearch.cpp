#include "RunRecordSearch.h"

#include <algorithm>

#include "FrameRange.h"
#include "PathText.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/StateFile.h"

namespace {

// Room for two long folder texts and many pending frames; a record this
// program writes stays far below it.
constexpr size_t kLargestRecordFile = 64 * 1024;

const char* ReadFailure(platform::SmallFileRead read) {
    switch (read) {
        case platform::SmallFileRead::Read: break;
        case platform::SmallFileRead::Missing: break;
        case platform::SmallFileRead::TooLarge: return "too large for a run record";
        case platform::SmallFileRead::Unreadable: return "cannot be read";
    }
    return "";
}

}  // namespace

std::string JobFolderText(const std::string& field) {
    return StripTrailingSeparator(field, platform::kPathSeparator, &platform::IsAnsiLeadByte) +
           platform::kPathSeparator;
}

RunRecordSearch FindRunRecords(const std::string& folder) {
    std::vector<std::pair<int32_t, std::string>> names;
    platform::ListFolder(folder, [&names](const char* name, size_t length) {
        int32_t last = 0;
        if (IsRunRecordName(name, length, platform::kFileNamesIgnoreCase, last))
            names.emplace_back(last, std::string(name, length));
    });
    std::sort(names.begin(), names.end());

    RunRecordSearch search;
    const std::string base = JobFolderText(folder);
    for (const auto& [last, name] : names) {
        std::string text;
        const platform::SmallFileRead read = platform::ReadSmallFile(base + name, kLargestRecordFile, text);
        // A part running beside this one may finish and remove its record meanwhile.
        if (read == platform::SmallFileRead::Missing) continue;
        if (read != platform::SmallFileRead::Read) {
            search.ignored.push_back({name, ReadFailure(read)});
            continue;
        }
        FoundRunRecord found{name, RunRecord()};
        std::string reason = ParseRunRecord(text, found.record);
        // The name is how a resumed run finds its own record again.
        if (reason.empty() && found.record.last != last)
            reason = "damaged: its last frame " + std::to_string(found.record.last) + " is not the one in its name";
        if (reason.empty()) {
            search.sound.push_back(std::move(found));
        } else {
            search.ignored.push_back({name, reason});
        }
    }
    return search;
}

void KeepRunsFrom(RunRecordSearch& search, const std::string& source1, const std::string& source2) {
    const std::string folder1 = JobFolderText(source1), folder2 = JobFolderText(source2);
    bool framesLooked = false;
    FrameRange frames;
    std::vector<FoundRunRecord> kept;
    for (FoundRunRecord& found : search.sound) {
        const RunRecord& record = found.record;
        if (record.source1 != folder1 || record.source2 != folder2) {
            search.ignored.push_back({found.name, "from other source folders (" + record.source1 + " and " +
                                                      record.source2 + ")"});
            continue;
        }
        if (!framesLooked) {
            framesLooked = true;
            if (FindFrameRange(source1, frames) != FrameSearch::Found) frames = FrameRange();
        }
        if (frames.Empty()) {
            search.ignored.push_back({found.name, "SOURCE1 holds no frame"});
        } else if (record.first < frames.first || record.last > frames.last) {
            search.ignored.push_back({found.name, "its frames " + std::to_string(record.first) + " to " +
                                                      std::to_string(record.last) + " lie outside those in SOURCE1 (" +
                                                      std::to_string(frames.first) + " to " +
                                                      std::to_string(frames.last) + ")"});
        } else {
            kept.push_back(std::move(found));
        }
    }
    search.sound = std::move(kept);
}

const FoundRunRecord* LowestUnfinished(const RunRecordSearch& search) {
    const FoundRunRecord* lowest = nullptr;
    for (const FoundRunRecord& found : search.sound) {
        if (found.record.ResumeFrame() > found.record.last) continue;
        if (lowest == nullptr || found.record.ResumeFrame() < lowest->record.ResumeFrame()) lowest = &found;
    }
    return lowest;
}
