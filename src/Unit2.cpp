#include "Unit2.h"

#include <algorithm>
#include <memory>

#include "core/FrameAverage.h"
#include "core/PathText.h"
#include "platform/FileSystem.h"
#include "platform/Machine.h"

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
// No step owns a failure outside the file operations; it must still not end as success.
const char kCannotContinue[] = "エラー\n処理を続けられません";

constexpr int32_t kLargestFrame = 2147483647;

// Frames in flight by default: one per core, at most this many. Two cores
// are what the job can keep busy here; more frames than cores only wait.
constexpr int32_t kMostFramesInFlight = 4;
// However many are asked for: a thread each, and nothing gains beyond the disk's queue.
constexpr int32_t kMostFramesAsked = 64;
// Frames written ahead of their commit wait as temporaries on the disk:
// at most this many, and within this many bytes (at least one per frame
// being worked on). More only adds to what a stop throws away; fewer makes
// the groups, and so the flushes per frame, smaller.
constexpr int32_t kMostFramesAhead = 32;
constexpr uint64_t kAheadBytes = uint64_t(256) << 20;
// Flushes waited for at once: enough to overlap a slow flush with the
// others' and with the work; the disk merges what arrives together.
constexpr int32_t kSealers = 4;
// A 32-bit process holds its result images within this much address space,
// so a frame at the 32-bit cap still runs, alone.
constexpr uint64_t kFrameSpace32 = uint64_t(768) << 20;

// Thrown at a worker's next step once its frame will be thrown away.
struct FrameDropped {};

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
    AnsiString rejection;
    try {
        rejection = CheckInputs(folders, first, last);
    } catch (...) {
        rejection = kCannotContinue;
    }
    if (!rejection.empty()) {
        Retry(rejection);
        return;
    }
    AnsiString message;
    try {
        message = AverageFrames(folders, first, last);
    } catch (...) {
        message = kCannotContinue;
    }
    NomalFinish(message);
}

AnsiString RNormal::CheckInputs(Folders& folders, int32_t& first, int32_t& last) {
    folders.source1 = WithoutSeparator(ReadField(TJobField::Edit1));
    folders.source2 = WithoutSeparator(ReadField(TJobField::Edit5));
    folders.destination = WithoutSeparator(ReadField(TJobField::Edit2));

    for (const AnsiString* folder : {&folders.source1, &folders.source2, &folders.destination})
        if (folder->size() <= 3) return kRootFolder;
    if (!platform::FolderExists(folders.source1)) return kSource1Missing;
    if (!platform::FolderExists(folders.source2)) return kSource2Missing;
    AnsiString rejection = CheckDestination(folders.destination);
    if (!rejection.empty()) return rejection;

    first = StrToIntDef(ReadField(TJobField::Edit3), -1);
    last = StrToIntDef(ReadField(TJobField::Edit4), -1);
    if (first < 0 || last < 0) return kBadNumber;

    for (AnsiString* folder : {&folders.source1, &folders.source2, &folders.destination})
        *folder += platform::kPathSeparator;
    return AnsiString();
}

AnsiString RNormal::CheckDestination(const AnsiString& destination) {
    if (platform::FolderExists(destination)) return AnsiString();
    if (!Ask(kCreateQuestion)) return kDestinationMissing;
    if (!platform::CreateFolder(destination)) return kCannotCreate;
    return AnsiString();
}

AnsiString RNormal::AverageFrames(const Folders& folders, int32_t first, int32_t last) {
    const AnsiString name = FrameFileName(StrToIntDef(ReadField(TJobField::Edit3), -1));
    auto reference = std::make_unique<TBitmap>();
    if (!Succeeds([&] { reference->LoadFromFile(folders.source1 + name); })) return kSource1Unreadable;
    if (Terminated()) return kNormalEnd;
    RemoveLeftovers(folders.destination);

    FramePipeline::Limits limits = PipelineLimits(*reference, first, last);
    Workers workers = MakeWorkers(*reference, limits.jobs);
    limits.jobs = static_cast<int32_t>(workers.size());
    FramePipeline pipeline(limits);
    AnsiString message = kNormalEnd;
    pipeline.Run(
        first, last,
        [&](int32_t frame, int32_t worker) {
            return ProcessFrame(folders, frame, *workers[worker], pipeline);
        },
        [&](int32_t, FrameOutcome& outcome) {
            if (!Succeeds([&] { outcome.file->Flush(); })) outcome.failure = kCannotWrite;
        },
        [&](std::vector<ReadyFrame>& group) { return CommitGroup(folders.destination, last, group, message); },
        [&] { return Terminated(); });
    return message;
}

// Temporaries that a kill or a power cut left in the destination would
// stay there for good: their names are this program's own.
void RNormal::RemoveLeftovers(const AnsiString& destination) {
    const int removed = platform::RemoveLeftoverTemporaries(destination);
    if (removed > 0)
        Notice("removed " + std::to_string(removed) + " temporary file" + (removed == 1 ? "" : "s") +
               " left in the destination by an earlier run");
}

// As many frames worked on as asked for, or else a frame per core; never
// more than the memory holds a result image for, nor more than there are
// frames. Frames written ahead are bounded by the disk space they take.
FramePipeline::Limits RNormal::PipelineLimits(const TBitmap& reference, int32_t first, int32_t last) const {
    const int64_t frames = int64_t{last} - first + 1;
    int64_t jobs = jobs_ > 0 ? std::min(jobs_, kMostFramesAsked) : std::min(platform::ProcessorCount(), kMostFramesInFlight);
    jobs = std::min<int64_t>(jobs, frames);
    const uint64_t frameBytes =
        uint64_t((int64_t{reference.Width()} * 3 + 3) & ~int64_t{3}) * uint64_t(reference.Height());
    int64_t ahead = kMostFramesAhead;
    if (frameBytes != 0) {
        // Half the available memory, so the page cache keeps room for the frames being read.
        uint64_t space = platform::AvailableMemory() / 2;
        if (sizeof(void*) == 4) space = space == 0 ? kFrameSpace32 : std::min(space, kFrameSpace32);
        if (space != 0) jobs = std::min<int64_t>(jobs, int64_t(space / frameBytes));
        ahead = std::min<int64_t>(ahead, int64_t(kAheadBytes / frameBytes));
    }
    FramePipeline::Limits limits;
    limits.jobs = static_cast<int32_t>(std::max<int64_t>(jobs, 1));
    limits.ahead = static_cast<int32_t>(std::max<int64_t>(std::min(ahead, frames), limits.jobs));
    limits.sealers = std::min(kSealers, limits.ahead);
    return limits;
}

// The first worker averages into the reference itself, as one frame at a
// time does; the others into copies, as many as can be made.
RNormal::Workers RNormal::MakeWorkers(TBitmap& reference, int32_t count) {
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
    const AnsiString name = FrameFileName(frame);
    FrameOutcome outcome;
    outcome.failure = AverageFrame(folders, name, worker, nextStep);
    if (outcome.failure != kNormalEnd) return outcome;
    outcome.failure.clear();
    nextStep();
    if (!Succeeds([&] { outcome.file.emplace(worker.result->SaveToPendingFile(folders.destination + name)); }))
        outcome.failure = kCannotWrite;
    return outcome;
}

// Both sources pass every check before a pixel of either is read.
AnsiString RNormal::AverageFrame(const Folders& folders, const AnsiString& name, FrameWorker& worker,
                                 const std::function<void()>& nextStep) {
    BitmapStream& source1 = worker.source1;
    BitmapStream& source2 = worker.source2;
    const TBitmap& reference = *worker.result;
    SourcesClosed closed(source1, source2);
    nextStep();
    if (!Succeeds([&] { source1.Open(folders.source1 + name); })) return kSource1Unreadable;
    nextStep();
    // The reference comes from source folder 1 too; averaging into a
    // reference without 24-bit rows would write past them.
    if (source1.PixelFormat() != pf24bit || reference.PixelFormat() != pf24bit) return kSource1Not24Bit;
    nextStep();
    if (!Succeeds([&] { source2.Open(folders.source2 + name); })) return kSource2Unreadable;
    nextStep();
    if (source2.PixelFormat() != pf24bit) return kSource2Not24Bit;
    nextStep();
    if (source1.Height() != reference.Height() || source2.Height() != reference.Height()) return kHeightDiffers;
    nextStep();
    if (source1.Width() != reference.Width() || source2.Width() != reference.Width()) return kWidthDiffers;
    nextStep();
    switch (AverageFrameInto(*worker.result, source1, source2)) {
        case FrameRead::Source1Failed: return kSource1Unreadable;
        case FrameRead::Source2Failed: return kSource2Unreadable;
        case FrameRead::Done: break;
    }
    return kNormalEnd;
}

// Group commit: the frames of the group are renamed into place in frame
// order, one flush of the folder makes all of them durable, and then they
// are counted together. The group ends early at a failed frame (the run
// ends with its message, the frames below it in place and counted) and at
// a stop (at most the lowest frame not yet counted is still put in place).
bool RNormal::CommitGroup(const AnsiString& destination, int32_t last, std::vector<ReadyFrame>& group,
                          AnsiString& message) {
    size_t placed = 0;
    for (ReadyFrame& ready : group) {
        if (ready.outcome.error) message = kCannotContinue;
        if (!ready.outcome.failure.empty()) message = ready.outcome.failure;
        if (message != kNormalEnd) break;
        CheckHold();
        if (placed > 0 && Terminated()) break;
        if (!Succeeds([&] { ready.outcome.file->Commit(); })) {
            message = kCannotWrite;
            break;
        }
        ++placed;
    }
    if (placed == 0) return false;
    if (!Succeeds([&] { platform::FlushFolder(destination); })) {
        message = kCannotWrite;
        return false;
    }
    const bool more = CountFrames(group[placed - 1].frame, static_cast<int32_t>(placed), last);
    return more && placed == group.size() && message == kNormalEnd;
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

void RNormal::Notice(const AnsiString& text) {
    Synchronize([&] { window_.Notice(text); });
}

void RNormal::NomalFinish(const AnsiString& message) {
    Synchronize([&] { window_.NomalFinish(message); });
}
