#include "Unit2.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "core/FrameAverage.h"
#include "core/Ledger.h"
#include "core/PathText.h"
#include "core/FrameRange.h"
#include "platform/FileSystem.h"
#include "platform/FolderListing.h"
#include "platform/Machine.h"
#include "platform/PendingFile.h"
#include "platform/StateFile.h"
#include "RunRecords.h"

namespace {

const char kNormalEnd[] = "正常終了";
const char kRootFolder[] = "エラー\nルートディレクトリは使用できません";
const char kSource1Missing[] = "エラー\n元１のディレクトリが見つかりません";
const char kSource2Missing[] = "エラー\n元２のディレクトリが見つかりません";
const char kCreateQuestion[] = "先ディレクトリが有りません\n作成しますか？";
const char kDestinationMissing[] = "エラー\n先ディレクトリが有りません";
const char kCannotCreate[] = "エラー\nディレクトリが作成出来ません";
const char kBadNumber[] = "エラー\nファイル名は８桁の数字を指定してください";
const char kSource1Unreadable[] = "エラー\n元１のファイルが開けません";
const char kSource1Not24Bit[] = "エラー\nファイル元１が24bit色ではありません";
const char kSource2Unreadable[] = "エラー\n元２のファイルが開けません";
const char kSource2Not24Bit[] = "エラー\nファイル元２が24bit色ではありません";
const char kHeightDiffers[] = "エラー\n画像の高さが違います";
const char kWidthDiffers[] = "エラー\n画像の幅が違います";
const char kCannotWrite[] = "エラー\nファイルが書き込めません";
// The compressed formats' own checks.
const char kSource1Unsupported[] = "エラー\nファイル元１の色形式には対応していません";
const char kSource2Unsupported[] = "エラー\nファイル元２の色形式には対応していません";
const char kSamplesDiffer[] = "エラー\n画像の色形式が違います";
const char kOrientationDiffers[] = "エラー\n画像の向きが違います";
const char kWindowDiffers[] = "エラー\n画像のデータ範囲が違います";
const char kSeveralFormats[] = "エラー\n元１に複数の形式のファイルがあります";
// A run over frames that a run from the same sources has already averaged
// in place: each follows the span of those frames.
const char kAveragedAgainQuestion[] = " は平均化済みです\nもう一度平均化しますか？";
const char kAlreadyAveraged[] = "\nは平均化済みです";
// Sources after the second are named as the first two are: 元３, 元１２.
AnsiString SourceNumber(size_t index) {
    static const char* const kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    const std::string decimal = std::to_string(index + 1);
    AnsiString text;
    for (char digit : decimal) text += kDigits[digit - '0'];
    return text;
}
AnsiString SourceMissing(size_t index) { return "エラー\n元" + SourceNumber(index) + "のディレクトリが見つかりません"; }
AnsiString SourceUnreadable(size_t index) { return "エラー\n元" + SourceNumber(index) + "のファイルが開けません"; }
AnsiString SourceNot24Bit(size_t index) { return "エラー\nファイル元" + SourceNumber(index) + "が24bit色ではありません"; }
AnsiString SourceUnsupported(size_t index) {
    return "エラー\nファイル元" + SourceNumber(index) + "の色形式には対応していません";
}
// No step owns a failure outside the file operations; it must still not end as success.
const char kCannotContinue[] = "エラー\n処理を続けられません";

constexpr int32_t kLargestFrame = 2147483647;

// On a share each read waits for a round trip, whatever the cores: the
// frames in flight are what keeps the link busy. With both sources read at
// once in large pieces, 4 frames keep 32 MiB asked for, far beyond what a
// gigabit link carries in a round trip; 8 were no faster over sshfs at 1
// and 5 ms, only queued more behind each other.
constexpr int32_t kFramesInFlightOnShare = 4;
// An uncompressed frame's work is copying bytes, which a few frames at once
// already do as fast as the memory goes; more only crowd the caches and the
// write-back. On 15 cores at 4K, 15 in flight took 1.2 to 1.3 times as long
// as 4, and 8 1.2 times (at 1080p 4, 8 and 15 were alike): at most this many,
// and this many bytes but 2 (two frames overlap each other's waits, as they
// did before the cores counted). A coded frame's work is decoding and coding:
// a frame per core.
constexpr int32_t kMostUncodedFramesInFlight = 8;
constexpr uint64_t kUncodedBytesInFlight = uint64_t(96) << 20;
// However many are asked for: a thread each, and nothing gains beyond the disk's queue.
constexpr int32_t kMostFramesAsked = 64;
// Reads of a source on a share: each waits a round trip before its bytes
// come, so each should bring many round trips' worth (110 MB/s for 5 ms is
// 550 KB); pieces then no longer fit the cache, which costs less than a wait.
constexpr size_t kSharePieceBytes = size_t(4) << 20;
// On a share one frame at a time leaves the link idle while it writes and
// flushes: readers then take the sources of the frames above it, whole, so
// that the link always carries some reads (FramesReadAhead). With 2 or more
// frames in flight their own reads already overlap the others' writes, and
// readers beside them measured no faster (sshfs through the delay proxy on 2
// cores, ms a 1080p frame at 1 ms: 2 in flight 54 with none and 55 with 2, 4
// in flight 54 to 55 and 57 to 63; at 5 ms 88 and 82 to 89, 82 to 85 and 83
// to 103), one frame at a time 1.1 times faster at 1 ms and 1.6 times at 5
// ms. Their bytes wait in memory: at most this many with the files of the
// frame worked on (a 32-bit process's addresses hold them beside the result
// images), and at most this many frames ahead: 3 readers 4 ahead took 0.93
// times as long as 2 at 1 ms, as long at 5 ms; 4 readers 8 ahead 1.1 times
// as long, their reads crowding the lowest frames' out.
constexpr uint64_t kReadAheadBytes = uint64_t(256) << 20;
constexpr int32_t kMostFramesReadAhead = 4;
constexpr int32_t kReadersOnShare = 3;
// Frames written ahead of their count wait as temporaries on the disk. The
// pipeline keeps as many as the medium's latency asks for (FramePipeline::
// Window): on this machine's disk a few beyond those worked on, with
// flushes 10 ms slower about 40 at 1080p with one frame worked on (20 made
// such runs 1.3 times as long, 10 2.4 times). These bound it, and with it
// the frames a stop may still put in place beyond the first-number field:
// a number, and the disk space they take.
constexpr int32_t kMostFramesAhead = 64;
constexpr uint64_t kAheadBytes = uint64_t(512) << 20;
// Flushes waited for at once, at least: a frame's flush may take many
// frames' work (10 ms slower flushes took 14 ms, a 1080p frame's work 2.5),
// and each waits on a thread of its own; the disk merges what arrives
// together. As many as the frames worked on where those are more.
constexpr int32_t kSealers = 16;
// A 32-bit process holds its result images within this much address space,
// so a frame at the 32-bit cap still runs, alone.
constexpr uint64_t kFrameSpace32 = uint64_t(768) << 20;

// Frames in flight where none are asked for.
int64_t FramesInFlightByDefault(const JobMachine& machine, uint64_t frameBytes, bool coded) {
    if (machine.onShare) return kFramesInFlightOnShare;
    const int64_t cores = std::min(std::max(machine.processors, 1), kMostFramesAsked);
    if (coded) return cores;
    const int64_t byBytes =
        frameBytes != 0 ? int64_t(std::max<uint64_t>(kUncodedBytesInFlight / frameBytes, 2)) : cores;
    return std::min({cores, int64_t{kMostUncodedFramesInFlight}, byBytes});
}

// Thrown at a worker's next step once its frame will be thrown away.
struct FrameDropped {};

// A file whole, or none where it cannot be read or is larger than most:
// its frame's worker then reads it itself.
std::optional<std::vector<uint8_t>> ReadWhole(const AnsiString& path, uint64_t most) {
    try {
        platform::InputFile file(path);
        if (file.Size() > most) return std::nullopt;
        std::vector<uint8_t> bytes(static_cast<size_t>(file.Size()));
        size_t got = 0;
        while (got < bytes.size()) {
            const size_t read = file.ReadAt(got, bytes.data() + got, bytes.size() - got);
            if (read == 0) break;
            got += read;
        }
        bytes.resize(got);
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

// The stream of a frame's source: the bytes read ahead where a reader brought them, else the file.
void OpenSource(BitmapStream& stream, const FrameFiles& files, size_t source, const AnsiString& path) {
    if (source < files.size() && files[source]) stream.OpenBytes(files[source]->data(), files[source]->size());
    else stream.Open(path);
}

AnsiString WithoutSeparator(const AnsiString& folder) {
    return StripTrailingSeparator(folder, platform::kPathSeparator, &platform::IsAnsiLeadByte);
}

// A file step counts as failed whatever went wrong: no access, bad content,
// no memory. The job replaces the failure by the step's own message.
template <typename Step>
bool Succeeds(Step step) {
    try {
        step();
        return true;
    } catch (...) {
        return false;
    }
}

// Lets go of both source files on every way out of a frame's reads: the
// save may replace one of them (destination equal to source folder 1),
// which Windows refuses while it is open, and others may write them again.
class SourcesClosed {
public:
    SourcesClosed(BitmapStream& source1, BitmapStream& source2) : source1_(source1), source2_(source2) {}
    ~SourcesClosed() {
        source1_.Close();
        source2_.Close();
    }
    SourcesClosed(const SourcesClosed&) = delete;
    SourcesClosed& operator=(const SourcesClosed&) = delete;

private:
    BitmapStream& source1_;
    BitmapStream& source2_;
};

}  // namespace

RNormal::RNormal(TJobWindow& window, bool CreateSuspended, int32_t jobs)
    : TThread(CreateSuspended), window_(window), jobs_(jobs) {}

RNormal::~RNormal() = default;

void RNormal::Execute() {
    Folders folders;
    int32_t first = 0;
    int32_t last = 0;
    int32_t end = 0;
    AnsiString rejection;
    try {
        rejection = CheckInputs(folders, first, last, end);
    } catch (...) {
        rejection = kCannotContinue;
    }
    if (!rejection.empty()) {
        lock_.Unlock();
        Retry(rejection);
        return;
    }
    AnsiString message;
    try {
        message = AverageFrames(folders, first, end);
    } catch (...) {
        message = kCannotContinue;
    }
    // Another run waiting for the folder goes on now, not when this job's object goes.
    lock_.Unlock();
    NomalFinish(message);
}

AnsiString RNormal::CheckInputs(Folders& folders, int32_t& first, int32_t& last, int32_t& end) {
    folders.source1 = WithoutSeparator(ReadField(TJobField::Edit1));
    folders.source2 = WithoutSeparator(ReadField(TJobField::Edit5));
    folders.destination = WithoutSeparator(ReadField(TJobField::Edit2));

    for (const AnsiString* folder : {&folders.source1, &folders.source2, &folders.destination})
        if (folder->size() <= 3) return kRootFolder;
    if (!platform::FolderExists(folders.source1)) return kSource1Missing;
    if (!platform::FolderExists(folders.source2)) return kSource2Missing;
    AnsiString rejection = CheckMoreSources(folders);
    if (!rejection.empty()) return rejection;
    rejection = CheckDestination(folders.destination);
    if (!rejection.empty()) return rejection;

    first = StrToIntDef(ReadField(TJobField::Edit3), -1);
    last = StrToIntDef(ReadField(TJobField::Edit4), -1);
    if (first < 0 || last < 0) return kBadNumber;

    for (AnsiString* folder : {&folders.source1, &folders.source2, &folders.destination})
        *folder += platform::kPathSeparator;
    for (AnsiString& folder : folders.more) folder += platform::kPathSeparator;
    std::vector<FrameNaming> names;
    bool namesAsked = false;
    Synchronize([&] { namesAsked = window_.AskedNames(names); });
    if (namesAsked && names.size() == folders.more.size() + 2) {
        format_ = names[0].format;
        folders.names = names;
    } else {
        rejection = ChooseFormat(folders.source1, first);
        if (!rejection.empty()) return rejection;
        folders.names.assign(folders.more.size() + 2, FrameNaming::Default(format_));
    }
    folders.output = folders.names[0];
    const std::vector<AnsiString> sources = folders.Sources();
    for (size_t i = 0; i < sources.size(); ++i)
        if (platform::SameFolder(folders.destination, sources[i])) {
            folders.output = folders.names[i];
            break;
        }
    Synchronize([&] { window_.ShowFormat(format_); });
    const RunRecords records(folders.source1, folders.source2, folders.destination, folders.more, folders.weights,
                             folders.NamesText());
    end = last;
    inPlace_ = records.InPlace();
    if (!inPlace_) return StartOwnFolder(folders, records, first, last);
    rejection = StartInPlace(folders, records, first, last);
    // Stopped while it waited for the folder: the run ends before its frames.
    if (!rejection.empty() || !ledger_) return rejection;
    return AnsiString();
}

AnsiString RNormal::Folders::SourcePath(size_t source, int32_t frame) const {
    const AnsiString& folder = source == 0 ? source1 : source == 1 ? source2 : more[source - 2];
    return folder + names[source].Name(frame);
}

std::string RNormal::Folders::NamesText() const {
    const bool own = std::all_of(names.begin(), names.end(), [](const FrameNaming& naming) { return naming.IsDefault(); });
    return own ? std::string() : NamingsText(names);
}

std::vector<AnsiString> RNormal::Folders::Sources() const {
    std::vector<AnsiString> sources{source1, source2};
    sources.insert(sources.end(), more.begin(), more.end());
    return sources;
}

// Sources after the second meet the first two's checks, each named by its
// number; the weights are one a source (the caller's to check), all 1 unless given.
AnsiString RNormal::CheckMoreSources(Folders& folders) {
    std::vector<AnsiString> more;
    std::vector<uint32_t> weights;
    Synchronize([&] {
        more = window_.MoreSources();
        weights = window_.Weights();
    });
    for (const AnsiString& folder : more) folders.more.push_back(WithoutSeparator(folder));
    for (const AnsiString& folder : folders.more)
        if (folder.size() <= 3) return kRootFolder;
    for (size_t i = 0; i < folders.more.size(); ++i)
        if (!platform::FolderExists(folders.more[i])) return SourceMissing(i + 2);
    if (weights.empty()) weights.assign(folders.more.size() + 2, 1);
    if (weights.size() != folders.more.size() + 2) return kCannotContinue;
    folders.weights = ReducedWeights(weights);
    folders.plainPair = IsPlainPair(folders.weights);
    return AnsiString();
}

// One run in place per folder at a time: two would each take the other's
// frames for originals. A second run waits for the first (the parts of a
// split range run one after another); a stop ends the wait. Where the
// folder can be held by no lock at all the run does not start. False when
// the run ends before its frames (rejection says why, or nothing for a stop).
bool RNormal::LockFolder(const AnsiString& folder, AnsiString& rejection) {
    bool told = false;
    for (;;) {
        const platform::FolderLock::Result result = lock_.TryLock(folder);
        if (result == platform::FolderLock::Result::Locked) return true;
        if (result == platform::FolderLock::Result::Failed) {
            Notice("cannot hold " + folder + " for this run alone (neither a lock of the system nor the file " +
                   platform::kLockFileName + " can be taken there): nothing is averaged in place");
            rejection = kCannotWrite;
            return false;
        }
        if (!told) {
            Notice(result == platform::FolderLock::Result::Busy
                       ? "waiting for another run in place in " + folder + " to end"
                       : "waiting for another run in place in " + folder + " to end (it holds " + folder +
                             platform::kLockFileName + "; if no run is using the folder, that file is left by a "
                             "run killed or cut off: remove it)");
        }
        told = true;
        for (int i = 0; i < 10; ++i) {
            if (Terminated()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

// The destination is a source folder: its ledger says which frames hold
// this pair's averages (a commit a cut interrupted counts by the bytes of
// its files). The run starts after the averaged frames its range begins
// with (a run cut short goes on), and asks before it averages any others
// again; only then is that commit finished. The workers' guard holds
// whatever the start decided.
AnsiString RNormal::StartInPlace(const Folders& folders, const RunRecords& records, int32_t& first, int32_t last) {
    AnsiString rejection;
    if (!LockFolder(folders.destination, rejection)) return rejection;
    ledger_.emplace(folders.destination, kLedgerName,
                    RunLedgerSources(folders.Sources(), folders.names, folders.destination, folders.weights),
                    folders.output);
    ledger_->Within(first, last);
    std::vector<std::string> notices;
    const bool loaded = ledger_->Load(notices);
    for (const std::string& notice : notices) Notice(notice);
    if (!loaded) return kCannotContinue;
    notices.clear();
    // Before anything is decided, what changes no frame: entries whose
    // renames a cut let land stop naming their temporaries, and leftovers
    // go (while the ledger on the disk still names every temporary it
    // keeps), so that a run refused below leaves only what a run needs.
    // Temporaries still waiting go in place after the answer.
    const bool settled = Succeeds([&] { ledger_->FinishInterruptedCommit(notices, false); });
    for (const std::string& notice : notices) Notice(notice);
    if (!settled) return kCannotWrite;
    RemoveLeftovers(folders.destination);
    if (!Succeeds([&] { ledger_->Write(); })) return kCannotWrite;
    notices.clear();
    std::vector<const FoundRunRecord*> runs;
    std::vector<RunRecord::Span> claims;
    for (const FoundRunRecord& run : records.Runs()) {
        runs.push_back(&run);
        for (const RunRecord::Span& span : run.record.Claims()) claims.push_back(span);
    }
    const RunStart start = StartOf(*ledger_, claims, first, last, true);
    if (start.ask) {
        rejection = AskAveragedAgain(folders, start.askFrom, start.askTo);
        if (!rejection.empty()) return rejection;
        again_ = true;
    }
    const bool finished = Succeeds([&] {
        ledger_->FinishInterruptedCommit(notices);
        AdoptRecords(folders.destination, runs, records, notices);
    });
    for (const std::string& notice : notices) Notice(notice);
    if (!finished) return kCannotWrite;
    if (start.first != first) {
        Notice("resuming at frame " + FrameNumberText(start.first) + ": frames " + FrameNumberText(first) + " to " +
               FrameNumberText(start.first - 1) + " are averaged in place already (" + folders.destination +
               kLedgerName + ")");
        first = start.first;
        const AnsiString text = FrameNumberText(first);
        Synchronize([&] { window_.SetFirstNumber(text); });
    }
    if (!again_) averaged_ = ledger_->AveragesOfAnyPair(first, last);
    return AnsiString();
}

// A folder of its own: the part's journal (named by its last frame, so that
// parts run into one folder at once each keep their own, and none waits for
// another) says which frames hold this run's averages. The commit a cut
// interrupted is finished by the bytes of its temporaries, and the record an
// earlier version kept for this part goes into the journal. The run starts
// where it is told: the window and zeft-cli offer where the part goes on
// (RecordedParts), and averaging a frame again here writes the same bytes
// over an average, never into one: no question, and no guard.
AnsiString RNormal::StartOwnFolder(const Folders& folders, const RunRecords& records, int32_t& first, int32_t last) {
    const std::string file = PartLedgerName(last);
    ledger_.emplace(folders.destination, file,
                    RunLedgerSources(folders.Sources(), folders.names, folders.destination, folders.weights),
                    folders.output);
    // Its name is longer than a frame's: a destination that takes frames
    // with no room to spare goes without.
    if (!platform::PathFits(folders.destination + file)) ledger_->GoWithout();
    ledger_->Within(first, last, 0);
    std::vector<std::string> notices;
    const bool loaded = ledger_->Load(notices);
    for (const std::string& notice : notices) Notice(notice);
    if (!loaded) return kCannotContinue;
    notices.clear();
    std::vector<const FoundRunRecord*> runs;
    if (const FoundRunRecord* earlier = records.WithLast(last)) runs.push_back(earlier);
    const bool settled = Succeeds([&] {
        ledger_->FinishInterruptedCommit(notices);
        ledger_->KeepRange(first, last);
        if (!runs.empty()) ledger_->KeepRange(std::min(first, runs.front()->record.first), last);
        AdoptRecords(folders.destination, runs, records, notices);
        RemoveLeftovers(folders.destination);
        ledger_->Write();
        platform::FlushFolder(folders.destination);
    });
    for (const std::string& notice : notices) Notice(notice);
    if (!settled) return kCannotWrite;
    // A frame the earlier version's record claims below where this run
    // starts, yet whose bytes are not there (its temporary left alone: not
    // the file the record names), is averaged again: the run starts there.
    if (!runs.empty() && first <= runs.front()->record.ResumeFrame()) {
        const int32_t from = std::min(first, runs.front()->record.first);
        const int32_t resume = StartOf(*ledger_, {}, from, last, false).first;
        if (resume < first) {
            first = resume;
            const AnsiString text = FrameNumberText(first);
            Synchronize([&] { window_.SetFirstNumber(text); });
        }
    }
    return AnsiString();
}

// In place every source but the one replaced, whose frames the ledger
// samples; into a folder of its own every source. The weights as reduced,
// and in place the replaced source's own: another share of the mean.
LedgerSources RunLedgerSources(const std::vector<AnsiString>& sources, const std::vector<FrameNaming>& names,
                               const AnsiString& destination, const std::vector<uint32_t>& given) {
    const std::vector<uint32_t> weights = ReducedWeights(given.empty() ? std::vector<uint32_t>(sources.size(), 1) : given);
    size_t own = sources.size();
    for (size_t i = 0; i < sources.size() && own == sources.size(); ++i)
        if (platform::SameFolder(destination, sources[i])) own = i;
    LedgerSources ledger;
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i == own) continue;
        ledger.folders.push_back(sources[i]);
        ledger.namings.push_back(i < names.size() ? names[i] : names.front());
    }
    if (!IsPlainPair(weights)) {
        for (size_t i = 0; i < sources.size(); ++i)
            if (i != own) ledger.weights.push_back(weights[i]);
        ledger.ownWeight = own < sources.size() ? weights[own] : 0;
    }
    return ledger;
}

// Records that an earlier version of this program kept: the frames they
// claim go into the ledger by the bytes those frames hold now (their
// interrupted commit finished first, as that version would), and the
// records go once the ledger is durable. FileError when that fails.
void RNormal::AdoptRecords(const AnsiString& destination, const std::vector<const FoundRunRecord*>& runs,
                           const RunRecords& records, std::vector<std::string>& notices) {
    if (runs.empty()) return;
    for (const FoundRunRecord* run : runs) {
        records.FinishInterruptedCommit(run->record, notices);
        for (const RunRecord::Span& span : run->record.Claims())
            for (int64_t frame = span.from; frame <= span.to; ++frame) ledger_->Adopt(static_cast<int32_t>(frame));
    }
    ledger_->Write();
    platform::FlushFolder(destination);
    for (const FoundRunRecord* run : runs) {
        if (!platform::RemoveFile(destination + run->name)) throw platform::FileError("cannot remove a run record");
        notices.push_back("the record " + destination + run->name + " is in the ledger now");
    }
    platform::FlushFolder(destination);
}

// The user decides, No first.
AnsiString RNormal::AskAveragedAgain(const Folders& folders, int32_t from, int32_t to) {
    const AnsiString span = folders.OutputName(from) + "～" + folders.OutputName(to);
    if (Confirm(span + kAveragedAgainQuestion)) return AnsiString();
    return "エラー\n" + span + kAlreadyAveraged;
}

// The format asked for, or else the one of the run's first frame in source
// folder 1: BMP where that frame is a BMP file or missing in every format
// (the BMP checks then tell what is wrong), as before other formats were
// read. A cheap look at a few names, not a listing of a folder that may
// hold many thousands of frames on a share.
AnsiString RNormal::ChooseFormat(const AnsiString& source1, int32_t first) {
    FrameFormat asked = FrameFormat::Bmp;
    bool isAsked = false;
    Synchronize([&] { isAsked = window_.AskedFormat(asked); });
    if (isAsked) {
        format_ = asked;
        return AnsiString();
    }
    format_ = FrameFormat::Bmp;
    if (platform::PathExists(source1 + FrameFileName(first, FrameFormat::Bmp))) return AnsiString();
    int found = 0;
    for (int i = 0; i < kFrameFormats; ++i) {
        const auto format = static_cast<FrameFormat>(i);
        if (format == FrameFormat::Bmp || !platform::PathExists(source1 + FrameFileName(first, format))) continue;
        format_ = format;
        ++found;
    }
    return found > 1 ? AnsiString(kSeveralFormats) : AnsiString();
}

AnsiString RNormal::CheckDestination(const AnsiString& destination) {
    if (platform::FolderExists(destination)) return AnsiString();
    if (!Ask(kCreateQuestion)) return kDestinationMissing;
    if (!platform::CreateFolder(destination)) return kCannotCreate;
    return AnsiString();
}

AnsiString RNormal::AverageFrames(const Folders& folders, int32_t first, int32_t end) {
    // Stopped while it waited for the folder: nothing was done.
    if (Terminated()) return kNormalEnd;
    const AnsiString name = folders.names[0].Name(StrToIntDef(ReadField(TJobField::Edit3), -1));
    auto reference = std::make_unique<TBitmap>();
    if (format_ != FrameFormat::Bmp) {
        const CodedStep step = ReadCodedReference(format_, folders.source1 + name, codedReference_);
        if (step != CodedStep::Done) return CodedStepMessage(step);
    } else if (!Succeeds([&] { reference->LoadFromFile(folders.source1 + name); })) {
        return kSource1Unreadable;
    }
    if (Terminated()) return kNormalEnd;

    const JobMachine machine = FindMachine(folders);
    // A compressed frame takes both sources decoded, besides the files; more
    // sources or weights one decoded frame and the sum, at most 4 bytes a
    // byte of it (8 for a 16-bit sample's 2 where the weights pass 65537).
    const uint64_t imageBytes =
        format_ != FrameFormat::Bmp
            ? codedReference_.DecodedBytes()
            : uint64_t((int64_t{reference->Width()} * 3 + 3) & ~int64_t{3}) * uint64_t(reference->Height());
    const uint64_t frameBytes = folders.plainPair ? (format_ != FrameFormat::Bmp ? 2 : 1) * imageBytes : 5 * imageBytes;
    FramePipeline::Limits limits =
        PipelineLimits(jobs_, machine, frameBytes, int64_t{end} - first + 1, format_ != FrameFormat::Bmp);
    Workers workers;
    if (format_ != FrameFormat::Bmp) {
        for (int32_t i = 0; i < limits.jobs; ++i) {
            workers.push_back(std::make_unique<FrameWorker>());
            workers.back()->coded = std::make_unique<CodedFrame>();
        }
    } else {
        workers = MakeWorkers(*reference, limits.jobs, machine.onShare);
    }
    limits.jobs = static_cast<int32_t>(workers.size());
    FramePipeline::Read readAhead;
    const uint64_t sourceBytes = uint64_t(folders.names.size()) * imageBytes;
    if (format_ == FrameFormat::Bmp) limits.readAhead = FramesReadAhead(machine, sourceBytes, limits.jobs);
    if (limits.readAhead > 0) {
        limits.readers = std::min(kReadersOnShare, limits.readAhead);
        // A file's share of the bound, with room for headers: a larger one is the worker's to read.
        const uint64_t most =
            kReadAheadBytes / uint64_t(limits.readAhead + limits.jobs) / folders.names.size() + (64 << 10);
        readAhead = [&folders, most](int32_t frame) {
            FrameFiles files;
            for (size_t i = 0; i < folders.names.size(); ++i) files.push_back(ReadWhole(folders.SourcePath(i, frame), most));
            return files;
        };
    }
    FramePipeline pipeline(limits);
    AnsiString message = kNormalEnd;
    bool rangeDone = false;
    pipeline.Run(
        first, end,
        [&](int32_t frame, int32_t worker) {
            return ProcessFrame(folders, frame, *workers[worker], pipeline);
        },
        [&](int32_t, FrameOutcome& outcome) {
            if (outcome.file && !Succeeds([&] { outcome.file->Flush(); })) outcome.failure = kCannotWrite;
        },
        [&](std::vector<ReadyFrame>& group) { return CommitGroup(folders.destination, end, group, message, rangeDone); },
        [&] { return Terminated(); }, readAhead);
    // The ledger stays, its last group no longer named by temporaries; a
    // part's journal goes once every frame of its range is done. What is on
    // the disk stays true if this fails (a ledger naming temporaries already
    // renamed is read by the frames' bytes), so a failure here fails nothing.
    Succeeds([&] {
        if (!inPlace_ && rangeDone && ledger_->RangeDone(first)) {
            ledger_->Remove();
        } else {
            ledger_->Write();
        }
        platform::FlushFolder(folders.destination);
    });
    rangeDone_ = rangeDone;
    return message;
}

// Temporaries that a kill or a power cut left in the destination would
// stay there for good: their names are this program's own. The records are
// read again at each deletion: a part starting beside this one may name
// its temporaries meanwhile.
void RNormal::RemoveLeftovers(const AnsiString& destination) {
    const int removed = platform::RemoveLeftoverTemporaries(destination, [&](const std::string& name) {
        return RunRecords::NamesTemporary(destination, name) || LedgersNameTemporary(destination, name);
    });
    if (removed > 0)
        Notice("removed " + std::to_string(removed) + " temporary file" + (removed == 1 ? "" : "s") +
               " left in the destination by an earlier run");
}

// The machine as the job finds it for the run's folders.
JobMachine RNormal::FindMachine(const Folders& folders) {
    JobMachine machine;
    machine.processors = platform::ProcessorCount();
    machine.availableMemory = platform::AvailableMemory();
    machine.addressSpace32 = sizeof(void*) == 4;
    for (const AnsiString* folder : {&folders.source1, &folders.source2, &folders.destination})
        machine.onShare = machine.onShare || platform::IsNetworkFolder(*folder);
    for (const AnsiString& folder : folders.more) machine.onShare = machine.onShare || platform::IsNetworkFolder(folder);
    return machine;
}

// As many frames worked on as asked for, or else a frame per core (on a
// share as many as keep the link busy; BMP frames as many as the memory's
// speed keeps busy); never more than the memory holds a
// result image for, nor more than there are frames. The frames written
// ahead follow the medium's latency within a bound of their own (above),
// which bounds the frames a share keeps in flight too: each is written ahead.
FramePipeline::Limits RNormal::PipelineLimits(int32_t jobs, const JobMachine& machine, uint64_t frameBytes,
                                              int64_t frames, bool coded) {
    int64_t inFlight =
        jobs > 0 ? std::min(jobs, kMostFramesAsked) : FramesInFlightByDefault(machine, frameBytes, coded);
    inFlight = std::min<int64_t>(inFlight, frames);
    int64_t aheadRoom = kMostFramesAhead;
    if (frameBytes != 0) {
        // Half the available memory, so the page cache keeps room for the frames being read.
        uint64_t space = machine.availableMemory / 2;
        if (machine.addressSpace32) space = space == 0 ? kFrameSpace32 : std::min(space, kFrameSpace32);
        if (space != 0) inFlight = std::min<int64_t>(inFlight, int64_t(space / frameBytes));
        aheadRoom = std::min<int64_t>(aheadRoom, int64_t(kAheadBytes / frameBytes));
        if (jobs <= 0 && machine.onShare) inFlight = std::min(inFlight, std::max<int64_t>(aheadRoom, 1));
    }
    FramePipeline::Limits limits;
    limits.jobs = static_cast<int32_t>(std::max<int64_t>(inFlight, 1));
    const int64_t ahead = std::min(aheadRoom, frames);
    limits.ahead = static_cast<int32_t>(std::max<int64_t>(ahead, limits.jobs));
    limits.sealers = std::min(std::max(kSealers, limits.jobs), limits.ahead);
    return limits;
}

int32_t RNormal::FramesReadAhead(const JobMachine& machine, uint64_t sourceBytes, int32_t jobs) {
    if (!machine.onShare || sourceBytes == 0 || jobs > 1) return 0;
    uint64_t room = kReadAheadBytes;
    if (machine.availableMemory != 0) room = std::min(room, machine.availableMemory / 4);
    const int64_t frames = int64_t(room / sourceBytes) - jobs;
    return static_cast<int32_t>(std::clamp<int64_t>(frames, 0, kMostFramesReadAhead));
}

// The first worker averages into the reference itself, as one frame at a
// time does; the others into copies, as many as can be made.
RNormal::Workers RNormal::MakeWorkers(TBitmap& reference, int32_t count, bool readTogether) {
    Workers workers;
    workers.push_back(std::make_unique<FrameWorker>());
    workers.back()->result = &reference;
    while (int32_t(workers.size()) < count) {
        auto worker = std::make_unique<FrameWorker>();
        worker->copy = std::make_unique<TBitmap>();
        if (!Succeeds([&] { worker->copy->Assign(reference); })) break;
        worker->result = worker->copy.get();
        workers.push_back(std::move(worker));
    }
    for (auto& worker : workers) {
        worker->readTogether = readTogether;
        if (!readTogether) continue;
        worker->source1.SetPieceBytes(kSharePieceBytes);
        worker->source2.SetPieceBytes(kSharePieceBytes);
    }
    return workers;
}

// The frame is read, averaged and written while the frames below it are:
// it waits for its turn on the disk, as a temporary.
FrameOutcome RNormal::ProcessFrame(const Folders& folders, int32_t frame, FrameWorker& worker,
                                   FramePipeline& pipeline) {
    // The hold pauses every worker at its next step; a frame the run will
    // throw away stops there too.
    const auto nextStep = [&] {
        CheckHold();
        if (pipeline.Dropped(frame)) throw FrameDropped();
    };
    const AnsiString name = folders.OutputName(frame);
    FrameOutcome outcome;
    // The guard: a frame in place that holds this pair's average by the
    // ledger is not averaged again, whatever the start decided. Its bytes
    // are read whole once; a frame that differs is read again as a source,
    // from the cache.
    const auto averaged = averaged_.find(frame);
    if (averaged != averaged_.end()) {
        nextStep();
        uint64_t size = 0;
        Digest128 digest;
        if (DigestFile(folders.destination + name, size, digest) && size == averaged->second.size &&
            digest == averaged->second.digest)
            return outcome;
    }
    if (worker.coded) return ProcessCodedFrame(folders, frame, worker, nextStep);
    const FrameFiles files = pipeline.ReadAhead(frame);
    outcome.failure = folders.plainPair ? AverageFrame(folders, frame, worker, files, nextStep)
                                        : WeighFrame(folders, frame, worker, files, nextStep);
    if (outcome.failure != kNormalEnd) return outcome;
    outcome.failure.clear();
    nextStep();
    outcome.digest = worker.result->SavedDigest(outcome.size);
    if (!Succeeds([&] { outcome.file.emplace(worker.result->SaveToPendingFile(folders.destination + name)); }))
        outcome.failure = kCannotWrite;
    return outcome;
}

// The frame's output bytes are made and written in CodedFrame::Save alone.
FrameOutcome RNormal::ProcessCodedFrame(const Folders& folders, int32_t frame, FrameWorker& worker,
                                        const std::function<void()>& nextStep) {
    FrameOutcome outcome;
    std::vector<std::string> paths;
    for (size_t i = 0; i < folders.names.size(); ++i) paths.push_back(folders.SourcePath(i, frame));
    const CodedStep step = worker.coded->Average(paths, folders.weights, codedReference_, nextStep);
    if (step != CodedStep::Done) {
        outcome.failure = CodedStepMessage(step, worker.coded->FailedSource());
        return outcome;
    }
    nextStep();
    if (!Succeeds([&] { outcome.file.emplace(worker.coded->Save(folders.destination + folders.OutputName(frame))); })) {
        outcome.failure = kCannotWrite;
        return outcome;
    }
    outcome.digest = worker.coded->SavedDigest(outcome.size);
    return outcome;
}

// The BMP path's messages wherever a step is the same; source: the index
// of the source a later source's step failed at.
AnsiString RNormal::CodedStepMessage(CodedStep step, size_t source) const {
    switch (step) {
        case CodedStep::Done: break;
        case CodedStep::Source1Unreadable: return kSource1Unreadable;
        case CodedStep::Source1Unsupported: return kSource1Unsupported;
        case CodedStep::Source2Unreadable: return source <= 1 ? AnsiString(kSource2Unreadable) : SourceUnreadable(source);
        case CodedStep::Source2Unsupported:
            return source <= 1 ? AnsiString(kSource2Unsupported) : SourceUnsupported(source);
        case CodedStep::HeightDiffers: return kHeightDiffers;
        case CodedStep::WidthDiffers: return kWidthDiffers;
        case CodedStep::OrientationDiffers: return kOrientationDiffers;
        case CodedStep::WindowDiffers: return kWindowDiffers;
        case CodedStep::SamplesDiffer: return kSamplesDiffer;
    }
    return kCannotContinue;
}

// Both sources pass every check before a pixel of either is read.
AnsiString RNormal::AverageFrame(const Folders& folders, int32_t frame, FrameWorker& worker, const FrameFiles& files,
                                 const std::function<void()>& nextStep) {
    BitmapStream& source1 = worker.source1;
    BitmapStream& source2 = worker.source2;
    const TBitmap& reference = *worker.result;
    SourcesClosed closed(source1, source2);
    nextStep();
    if (!Succeeds([&] { OpenSource(source1, files, 0, folders.SourcePath(0, frame)); })) return kSource1Unreadable;
    nextStep();
    // The reference comes from source folder 1 too; averaging into a
    // reference without 24-bit rows would write past them.
    if (source1.PixelFormat() != pf24bit || reference.PixelFormat() != pf24bit) return kSource1Not24Bit;
    nextStep();
    if (!Succeeds([&] { OpenSource(source2, files, 1, folders.SourcePath(1, frame)); })) return kSource2Unreadable;
    nextStep();
    if (source2.PixelFormat() != pf24bit) return kSource2Not24Bit;
    nextStep();
    if (source1.Height() != reference.Height() || source2.Height() != reference.Height()) return kHeightDiffers;
    nextStep();
    if (source1.Width() != reference.Width() || source2.Width() != reference.Width()) return kWidthDiffers;
    nextStep();
    // Bytes read ahead are in memory already.
    switch (AverageFrameInto(*worker.result, source1, source2, worker.readTogether && files.empty())) {
        case FrameRead::Source1Failed: return kSource1Unreadable;
        case FrameRead::Source2Failed: return kSource2Unreadable;
        case FrameRead::Done: break;
    }
    return kNormalEnd;
}

// Every source passes every check before a pixel of any is read, in the
// order of the two-source path: each opens and is 24-bit, one after the
// other, then all have the reference's height and width.
AnsiString RNormal::WeighFrame(const Folders& folders, int32_t frame, FrameWorker& worker, const FrameFiles& files,
                               const std::function<void()>& nextStep) {
    const std::vector<AnsiString> folderTexts = folders.Sources();
    while (worker.sources.size() < folderTexts.size()) {
        worker.sources.push_back(std::make_unique<BitmapStream>());
        if (worker.readTogether) worker.sources.back()->SetPieceBytes(kSharePieceBytes);
    }
    struct AllClosed {
        std::vector<std::unique_ptr<BitmapStream>>& sources;
        ~AllClosed() {
            for (auto& source : sources) source->Close();
        }
    } closed{worker.sources};
    const TBitmap& reference = *worker.result;
    std::vector<BitmapStream*> sources;
    for (size_t i = 0; i < folderTexts.size(); ++i) {
        BitmapStream& source = *worker.sources[i];
        nextStep();
        if (!Succeeds([&] { OpenSource(source, files, i, folders.SourcePath(i, frame)); })) return SourceUnreadable(i);
        nextStep();
        if (source.PixelFormat() != pf24bit || reference.PixelFormat() != pf24bit) return SourceNot24Bit(i);
        sources.push_back(&source);
    }
    nextStep();
    for (BitmapStream* source : sources)
        if (source->Height() != reference.Height()) return kHeightDiffers;
    for (BitmapStream* source : sources)
        if (source->Width() != reference.Width()) return kWidthDiffers;
    nextStep();
    const int failed = WeighFrameInto(*worker.result, sources, folders.weights, worker.mean);
    return failed < 0 ? AnsiString(kNormalEnd) : SourceUnreadable(size_t(failed));
}

// Group commit. The ledger names the group's temporaries and their bytes
// and is made durable; the frames are renamed into place in frame order;
// one flush of the folder makes all of them durable; then they are counted
// together. The group ends early at a failed frame (the run ends with its
// message, the frames below it in place and counted) and at a stop (at most
// the lowest frame not yet counted still goes in place). The ledger is
// corrected before the flush wherever fewer frames went than it names.
bool RNormal::CommitGroup(const AnsiString& destination, int32_t end, std::vector<ReadyFrame>& group,
                          AnsiString& message, bool& rangeDone) {
    CheckHold();
    size_t placeable = 0;
    while (placeable < group.size() && !group[placeable].outcome.Failed()) ++placeable;
    if (placeable < group.size()) {
        const FrameOutcome& failed = group[placeable].outcome;
        message = failed.error ? AnsiString(kCannotContinue) : failed.failure;
    }
    if (Terminated()) placeable = std::min<size_t>(placeable, 1);
    if (placeable == 0) return false;

    // Frames in place that held their average already have nothing to put in place.
    const bool writes = std::any_of(group.begin(), group.begin() + placeable,
                                    [](const ReadyFrame& ready) { return ready.outcome.file.has_value(); });
    // A ledger that could not be written leaves the one before, which is
    // still true; one written but not made durable names the group.
    if (writes && !Succeeds([&] { WriteGroup(group, placeable); })) {
        message = kCannotWrite;
        return false;
    }
    if (writes && !Succeeds([&] { platform::FlushFolder(destination); })) {
        message = kCannotWrite;
        CorrectLedger(group, 0, placeable);
        return false;
    }
    size_t placed = 0;
    for (; placed < placeable; ++placed) {
        CheckHold();
        if (placed > 0 && Terminated()) break;
        if (group[placed].outcome.file && !Succeeds([&] { group[placed].outcome.file->Commit(); })) {
            message = kCannotWrite;
            break;
        }
    }
    if (placed < placeable) CorrectLedger(group, placed, placeable);
    if (writes && !Succeeds([&] { platform::FlushFolder(destination); })) {
        message = kCannotWrite;
        return false;
    }
    ledger_->GroupPlaced();
    if (placed == 0) return false;
    const int32_t lastPlaced = group[placed - 1].frame;
    rangeDone = lastPlaced == end;
    const bool more = CountFrames(lastPlaced, static_cast<int32_t>(placed), end);
    return more && placed == group.size() && message == kNormalEnd;
}

// Before the renames, what they put in place: the ledger names the bytes
// of each and the temporary that holds them.
void RNormal::WriteGroup(const std::vector<ReadyFrame>& group, size_t count) {
    std::vector<DestinationLedger::Average> averages;
    for (size_t i = 0; i < count; ++i) {
        const FrameOutcome& outcome = group[i].outcome;
        if (!outcome.file) continue;
        averages.push_back({group[i].frame, outcome.size, outcome.digest, outcome.file->TemporaryName()});
    }
    ledger_->WriteGroup(averages);
}

// A written ledger that names frames placed .. placeable - 1 of the group
// claims them: it is corrected to the frames placed. Where the correction
// cannot be written either, those frames' temporaries stay (complete, their
// data on the disk), so that what is written stays true: the run resumed
// from it puts them in place.
void RNormal::CorrectLedger(std::vector<ReadyFrame>& group, size_t placed, size_t placeable) {
    // The ledger's group holds the frames that had a file to put in place.
    const size_t written = static_cast<size_t>(std::count_if(
        group.begin(), group.begin() + placed, [](const ReadyFrame& ready) { return ready.outcome.file.has_value(); }));
    if (Succeeds([&] { ledger_->CorrectGroup(written); })) return;
    for (size_t i = placed; i < placeable; ++i)
        if (group[i].outcome.file) group[i].outcome.file->Keep();
}

// Edit3's read and advance in one synchronous call: with the field
// disabled that is what two calls do, at half the round trips between the
// threads, which cost as much as the averaging of a small frame. A group
// advances it by its frames at once. False when the run ends with lastFrame.
bool RNormal::CountFrames(int32_t lastFrame, int32_t frames, int32_t last) {
    CheckHold();
    bool more = false;
    Synchronize([&] {
        const int64_t next = int64_t{StrToIntDef(window_.ReadField(TJobField::Edit3), -1)} + frames;
        window_.SetFirstNumber(std::to_string(next));
        // The largest frame number ends the run rather than wrap to negative numbers.
        more = lastFrame != last && next <= kLargestFrame;
    });
    return more && !Terminated();
}

AnsiString RNormal::ReadField(TJobField field) {
    AnsiString text;
    Synchronize([&] { text = window_.ReadField(field); });
    return text;
}

bool RNormal::Ask(const AnsiString& question) {
    bool yes = false;
    Synchronize([&] { yes = window_.Ask(question); });
    return yes;
}

void RNormal::Retry(const AnsiString& message) {
    Synchronize([&] { window_.Retry(message); });
}

bool RNormal::Confirm(const AnsiString& question) {
    bool yes = false;
    Synchronize([&] { yes = window_.Confirm(question); });
    return yes;
}

void RNormal::Notice(const AnsiString& text) {
    Synchronize([&] { window_.Notice(text); });
}

void RNormal::NomalFinish(const AnsiString& message) {
    Synchronize([&] { window_.NomalFinish(message); });
}
