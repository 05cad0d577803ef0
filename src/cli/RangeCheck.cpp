#include "RangeCheck.h"

#include <map>
#include <vector>

#include "CliTexts.h"
#include "Console.h"
#include "DestinationLedger.h"
#include "RunRecords.h"
#include "Unit2.h"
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

std::vector<std::string> JobFolders(const std::vector<std::string>& folders) {
    std::vector<std::string> texts;
    for (const std::string& folder : folders) texts.push_back(JobFolderText(folder));
    return texts;
}

// The names the frames replaced in place have: those of the source DEST is.
const FrameNaming* ReplacedNames(const CheckedRun& run) {
    for (size_t i = 0; i < run.names.size() && i < run.sources.size(); ++i)
        if (platform::SameFolder(JobFolderText(run.destination), JobFolderText(run.sources[i]))) return &run.names[i];
    return nullptr;
}

// The names of the frames a run would replace in DEST.
FrameNaming NamingOf(const FrameNaming* named, FrameFormat format) {
    return named != nullptr ? *named : FrameNaming::Default(format);
}

RangeLeft FindRangeLeft(const CheckedRun& run, int32_t first, int32_t last, FrameFormat format,
                        std::vector<std::string>& notices) {
    RangeLeft left;
    left.firstLeft = first;
    const std::string folder = JobFolderText(run.destination);
    const std::vector<std::string> sources = JobFolders(run.sources);
    const std::vector<std::string> more(run.sources.begin() + 2, run.sources.end());
    left.inPlace = RunRecords(run.sources[0], run.sources[1], run.destination, more).InPlace();
    const FrameNaming naming = left.inPlace ? NamingOf(ReplacedNames(run), format)
                                            : (run.names.empty() ? FrameNaming::Default(format) : run.names.front());
    const std::vector<FrameNaming> namings =
        run.names.empty() ? std::vector<FrameNaming>(sources.size(), FrameNaming::Default(format)) : run.names;
    // In place the folder's ledger; into a folder of its own the part's
    // journal of this last frame (and every other ledger file there).
    DestinationLedger ledger(folder, left.inPlace ? std::string(kLedgerName) : PartLedgerName(last),
                             RunLedgerSources(sources, namings, folder, run.weights), naming);
    ledger.Within(first, last);
    if (!ledger.Load(notices)) {
        left.known = false;
        return left;
    }
    const std::map<int32_t, DestinationLedger::Held> averages = ledger.Averages(first, last);
    for (int64_t frame = first; frame <= last; ++frame) {
        const auto average = averages.find(static_cast<int32_t>(frame));
        uint64_t size = 0;
        Digest128 digest;
        if (average == averages.end() ||
            !DigestFile(folder + naming.Name(static_cast<int32_t>(frame)), size, digest) ||
            size != average->second.size || !(digest == average->second.digest))
            return left;
        left.firstLeft = frame + 1;
    }
    return left;
}

// The format a run of first .. last would average: that of the names, the
// one given, or that of the first frame's file in source 1 (BMP first, as
// the job chooses).
FrameFormat RunFormat(const CheckedRun& run, int32_t first) {
    if (!run.names.empty()) return run.names.front().format;
    if (run.formatGiven) return run.format;
    const std::string folder = JobFolderText(run.sources.front());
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

int CheckRange(const CheckedRun& run, const std::string& firstText, const std::string& lastText) {
    int32_t first = 0, last = 0;
    if (!TryStrToInt(firstText, first) || !TryStrToInt(lastText, last) || first < 0 || last < first) {
        Say("FIRST \"" + firstText + "\" and LAST \"" + lastText +
            "\": not a range of frame numbers (digits, FIRST not above LAST)");
        return kRejected;
    }
    std::vector<std::string> folders = run.sources;
    folders.push_back(run.destination);
    for (const std::string& folder : folders)
        if (!platform::FolderExists(folder)) {
            Say(JobFolderText(folder) + ": no such folder");
            return kRejected;
        }
    const std::string folder = JobFolderText(run.destination);
    const FrameFormat runFormat = RunFormat(run, first);
    std::vector<std::string> notices;
    const RangeLeft left = FindRangeLeft(run, first, last, runFormat, notices);
    for (const std::string& notice : notices) Say(notice);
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
        Say(folder + NamingOf(ReplacedNames(run), runFormat).Name(static_cast<int32_t>(left.firstLeft)) +
            ": left to do (no average of it in place)");
    else
        Say(folder + ": a folder of its own keeps no account of its averages once a run ended: frames " +
            FrameNumberText(static_cast<int32_t>(left.firstLeft)) + " to " + FrameNumberText(last) +
            " count as left (a run writes the same bytes)");
    return kLeft;
}

}  // namespace cli
