#include "RangeCheck.h"

#include "InPlaceLedger.h"
#include "RunRecords.h"
#include "core/RunRecordSearch.h"
#include "platform/FileSystem.h"

namespace cli {

RangeLeft FindRangeLeft(const std::string& source1, const std::string& source2, const std::string& destination,
                        int32_t first, int32_t last, FrameFormat format, std::vector<std::string>& notices) {
    RangeLeft left;
    left.firstLeft = first;
    const std::string folder = JobFolderText(destination);
    const RunRecords records(source1, source2, destination);
    left.inPlace = records.InPlace();
    if (!left.inPlace) return left;
    const bool destinationIs1 = platform::SameFolder(folder, JobFolderText(source1));
    InPlaceLedger ledger(folder, JobFolderText(destinationIs1 ? source2 : source1), format);
    if (!ledger.Load(notices)) {
        left.known = false;
        return left;
    }
    const std::map<int32_t, InPlaceLedger::Held> averages = ledger.Averages(first, last);
    for (int64_t frame = first; frame <= last; ++frame) {
        const auto average = averages.find(static_cast<int32_t>(frame));
        uint64_t size = 0;
        Digest128 digest;
        if (average == averages.end() ||
            !DigestFile(folder + FrameFileName(static_cast<int32_t>(frame), format), size, digest) ||
            size != average->second.size || !(digest == average->second.digest))
            return left;
        left.firstLeft = frame + 1;
    }
    return left;
}

FrameFormat RunFormat(const std::string& source1, int32_t first, bool formatGiven, FrameFormat format) {
    if (formatGiven) return format;
    const std::string folder = JobFolderText(source1);
    if (platform::PathExists(folder + FrameFileName(first, FrameFormat::Bmp))) return FrameFormat::Bmp;
    for (int i = 0; i < kFrameFormats; ++i)
        if (platform::PathExists(folder + FrameFileName(first, static_cast<FrameFormat>(i))))
            return static_cast<FrameFormat>(i);
    return FrameFormat::Bmp;
}

}  // namespace cli
