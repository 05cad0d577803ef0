#include "RunRecordSearch.h"

#include <algorithm>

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
