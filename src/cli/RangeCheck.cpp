#include "RangeCheck.h"

#include <map>
#include <vector>

#include "CliTexts.h"
#include "Console.h"
#include "InPlaceLedger.h"
#include "RunRecords.h"
#include "core/FrameRange.h"
#include "core/Ledger.h"
#include "core/RunRecordSearch.h"
#include "framework/SysUtils.h"
#include "platform/FileSystem.h"

namespace cli {
namespace {

struct RangeLeft {
    bool known = true;      // false: the folder's ledger could not be read
    bool inPlace = false;   // false: DEST is a folder of its own
    int64_t firstLeft = 0;  // the lowest frame of the range left to do; LAST + 1 when none
};

RangeLeft FindRangeLeft(const std::string& source1, const std::string& source2, const std::string& destination,
                        int32_t first, int32_t last, FrameFormat format, std::vector<std::string>& notices) {
    RangeLeft left;
    left.firstLeft = first;
    const std::string folder = JobFolderText(destination);
    left.inPlace = RunRecords(source1, source2, destination).InPlace();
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

// The format a run of first .. last would average: the one given, or that of
// the first frame's file in source1 (BMP first, as the job chooses).
FrameFormat RunFormat(const std::string& source1, int32_t first, bool formatGiven, FrameFormat format) {
    if (formatGiven) return format;
    const std::string folder = JobFolderText(source1);
    if (platform::PathExists(folder + FrameFileName(first, FrameFormat::Bmp))) return FrameFormat::Bmp;
    for (int i = 0; i < kFrameFormats; ++i)
        if (platform::PathExists(folder + FrameFileName(first, static_cast<FrameFormat>(i))))
            return static_cast<FrameFormat>(i);
    return FrameFormat::Bmp;
}

void Say(const std::string& text) {
    console::Write(console::Stream::Error, "zeft-cli: " + text + "\n");
}

}  // namespace

int CheckRange(const std::string& source1, const std::string& source2, const std::string& destination,
               const std::string& firstText, const std::string& lastText, bool formatGiven, FrameFormat format) {
    int32_t first = 0, last = 0;
    if (!TryStrToInt(firstText, first) || !TryStrToInt(lastText, last) || first < 0 || last < first) {
        Say("FIRST \"" + firstText + "\" and LAST \"" + lastText +
            "\": not a range of frame numbers (digits, FIRST not above LAST)");
        return kRejected;
    }
    for (const std::string* folder : {&source1, &source2, &destination})
        if (!platform::FolderExists(*folder)) {
            Say(JobFolderText(*folder) + ": no such folder");
            return kRejected;
        }
    const FrameFormat runFormat = RunFormat(source1, first, formatGiven, format);
    std::vector<std::string> notices;
    const RangeLeft left = FindRangeLeft(source1, source2, destination, first, last, runFormat, notices);
    for (const std::string& notice : notices) Say(notice);
    const std::string folder = JobFolderText(destination);
    if (!left.known) {
        Say(folder + kLedgerName + ": cannot read the ledger: nothing can be told");
        return kFailed;
    }
    console::Write(console::Stream::Out, std::to_string(left.firstLeft) + "\n");
    if (left.firstLeft > last) {
        Say("frames " + FrameNumberText(first) + " to " + FrameNumberText(last) + " of " + folder +
            " hold their averages: nothing is left to do");
        return kDone;
    }
    if (left.inPlace)
        Say(folder + FrameFileName(static_cast<int32_t>(left.firstLeft), runFormat) +
            ": left to do (no average of it in place)");
    else
        Say(folder + ": a folder of its own keeps no account of its averages once a run ended: frames " +
            FrameNumberText(first) + " to " + FrameNumberText(last) + " count as left (a run writes the same bytes)");
    return kLeft;
}

}  // namespace cli
