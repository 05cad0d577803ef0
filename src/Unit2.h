// The averaging job: checks the window's inputs, then averages a numbered
// range of frame pairs into the destination folder, on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "FramePipeline.h"
#include "DestinationLedger.h"
#include "RunRecords.h"
#include "core/FrameFormat.h"
#include "core/FrameNaming.h"
#include "core/WeightedMean.h"
#include "formats/CodedFrame.h"
#include "framework/BitmapStream.h"
#include "framework/SysUtils.h"
#include "framework/TBitmap.h"
#include "framework/TThread.h"
#include "platform/FileSystem.h"

enum class TJobField { Edit1, Edit5, Edit2, Edit3, Edit4 };

// The window operations through which a job reaches its window. The job
// performs each through Synchronize, so they all run on the UI thread.
class TJobWindow {
public:
    virtual ~TJobWindow() = default;
    virtual AnsiString ReadField(TJobField field) = 0;
    virtual void SetFirstNumber(const AnsiString& text) = 0;
    virtual bool Ask(const AnsiString& question) = 0;  // true for Yes only
    // A question whose safe answer is No, which is then the default: true
    // for Yes only. Without a way to ask, the answer is No.
    virtual bool Confirm(const AnsiString& question) {
        (void)question;
        return false;
    }
    // What the user may want to know besides the result (e.g. leftovers of
    // an earlier run removed): zeft-cli prints it, the window has no place.
    virtual void Notice(const AnsiString& text) { (void)text; }
    // The format of the frames to average where the user chose one (zeft-cli
    // --format); otherwise the job takes the one source folder 1 has.
    virtual bool AskedFormat(FrameFormat& format) {
        (void)format;
        return false;
    }
    // Sources after the second, in order (zeft-cli's third and later
    // folders); the window has two.
    virtual std::vector<AnsiString> MoreSources() { return {}; }
    // Each source's weight, in order (whole numbers from 1), where the user
    // gave them; empty: all weigh alike.
    virtual std::vector<uint32_t> Weights() { return {}; }
    // Each source's frame names where they are not the job's own ("%08d"
    // and the format's extension): zeft-cli's renderers' names, one naming
    // a source, the first naming the outputs too. The window has none.
    virtual bool AskedNames(std::vector<FrameNaming>& names) {
        (void)names;
        return false;
    }
    // The format the run's frames are read and written in, once chosen.
    virtual void ShowFormat(FrameFormat format) { (void)format; }
    virtual void Retry(const AnsiString& message) = 0;
    virtual void NomalFinish(const AnsiString& message) = 0;
};

// The sources a run's averages are told by in its destination's ledger:
// in place every source but the one whose frames are replaced (sources[i]
// named by names[i]), into a folder of its own every source; with the
// weights (one a source, all 1 when empty) where they are not all alike. As
// the job and zeft-cli --check see the run.
LedgerSources RunLedgerSources(const std::vector<AnsiString>& sources, const std::vector<FrameNaming>& names,
                               const AnsiString& destination, const std::vector<uint32_t>& weights);

// What the job's frames in flight are chosen from.
struct JobMachine {
    int32_t processors = 1;
    uint64_t availableMemory = 0;  // 0 when unknown
    bool addressSpace32 = false;
    bool onShare = false;  // a source or the destination lies on a network file system
};

class RNormal : public TThread {
public:
    // jobs: frames worked on at once; 0 lets the job choose from the
    // machine's cores and memory, 1 is one frame at a time.
    RNormal(TJobWindow& window, bool CreateSuspended, int32_t jobs = 0);
    ~RNormal() override;

    // The frames in flight for frames of frameBytes pixel bytes, a range of
    // frames frames, jobs asked for as the constructor takes them; coded:
    // frames that are decoded and coded (PNG, TIFF, OpenEXR), not copied.
    static FramePipeline::Limits PipelineLimits(int32_t jobs, const JobMachine& machine, uint64_t frameBytes,
                                                int64_t frames, bool coded);
    // The frames whose sources, sourceBytes in all a frame, are read
    // whole ahead of their work beside the jobs frames worked on: a few on
    // a share one frame at a time, within a bound of memory; none elsewhere.
    static int32_t FramesReadAhead(const JobMachine& machine, uint64_t sourceBytes, int32_t jobs);

    // Whether the run put the last frame of its range in place: a stop that
    // came after it leaves nothing to continue, and the run has ended as a
    // finished one does. Meaningful once the thread has ended.
    bool RangeDone() const { return rangeDone_.load(); }

protected:
    void Execute() override;

private:
    struct Folders {
        AnsiString source1, source2, destination;
        std::vector<AnsiString> more;     // sources 3, 4, ...
        std::vector<uint32_t> weights;    // one a source, reduced; all 1 unless given
        bool plainPair = true;            // two sources of equal weight: (a + b) >> 1 as ever
        std::vector<FrameNaming> names;   // one a source
        // The outputs' names: source 1's, or in place those of the source
        // whose frames are replaced.
        FrameNaming output;
        std::vector<AnsiString> Sources() const;
        AnsiString SourcePath(size_t source, int32_t frame) const;
        AnsiString OutputName(int32_t frame) const { return output.Name(frame); }
        // What a record keeps of the names: empty for the job's own.
        std::string NamesText() const;
    };
    // What a worker averages frames with: an image laid out as the
    // reference, and its own two source streams.
    struct FrameWorker {
        TBitmap* result = nullptr;
        std::unique_ptr<TBitmap> copy;  // the result, for all workers but the first
        BitmapStream source1, source2;
        bool readTogether = false;  // both sources at once, in large pieces: they lie on a share
        std::unique_ptr<CodedFrame> coded;  // frames of any other format than BMP
        // More than a plain pair: every source's stream, and the sum.
        std::vector<std::unique_ptr<BitmapStream>> sources;
        WeightedMean mean;
    };
    using Workers = std::vector<std::unique_ptr<FrameWorker>>;

    // Input checks; an empty text means accepted, anything else is the rejection.
    AnsiString CheckInputs(Folders& folders, int32_t& first, int32_t& last, int32_t& end);
    AnsiString CheckDestination(const AnsiString& destination);
    AnsiString ChooseFormat(const AnsiString& source1, int32_t first);
    AnsiString CodedStepMessage(CodedStep step, size_t source = 0) const;
    AnsiString AskAveragedAgain(const Folders& folders, int32_t from, int32_t to);
    AnsiString StartInPlace(const Folders& folders, const RunRecords& records, int32_t& first, int32_t last);
    AnsiString StartOwnFolder(const Folders& folders, const RunRecords& records, int32_t& first, int32_t last);
    void AdoptRecords(const AnsiString& destination, const std::vector<const FoundRunRecord*>& runs,
                      const RunRecords& records, std::vector<std::string>& notices);
    bool LockFolder(const AnsiString& folder, AnsiString& rejection);
    AnsiString AverageFrames(const Folders& folders, int32_t first, int32_t end);
    void RemoveLeftovers(const AnsiString& destination);
    static JobMachine FindMachine(const Folders& folders);
    static Workers MakeWorkers(TBitmap& reference, int32_t count, bool readTogether);
    // A worker's part of a frame: read, average, write beside its place.
    FrameOutcome ProcessFrame(const Folders& folders, int32_t frame, FrameWorker& worker,
                              FramePipeline& pipeline);
    FrameOutcome ProcessCodedFrame(const Folders& folders, int32_t frame, FrameWorker& worker,
                                   const std::function<void()>& nextStep);
    AnsiString AverageFrame(const Folders& folders, int32_t frame, FrameWorker& worker, const FrameFiles& files,
                            const std::function<void()>& nextStep);
    AnsiString WeighFrame(const Folders& folders, int32_t frame, FrameWorker& worker, const FrameFiles& files,
                          const std::function<void()>& nextStep);
    AnsiString CheckMoreSources(Folders& folders);
    // The job thread's part, group by group in frame order: put in place, count.
    bool CommitGroup(const AnsiString& destination, int32_t end, std::vector<ReadyFrame>& group, AnsiString& message,
                     bool& rangeDone);
    void WriteGroup(const std::vector<ReadyFrame>& group, size_t count);
    void CorrectLedger(std::vector<ReadyFrame>& group, size_t placed, size_t placeable);
    bool CountFrames(int32_t lastFrame, int32_t frames, int32_t last);

    // The window operations, each performed on the UI thread.
    AnsiString ReadField(TJobField field);
    bool Ask(const AnsiString& question);
    bool Confirm(const AnsiString& question);
    void Notice(const AnsiString& text);
    void Retry(const AnsiString& message);
    void NomalFinish(const AnsiString& message);

    TJobWindow& window_;
    const int32_t jobs_;
    FrameFormat format_ = FrameFormat::Bmp;  // of the run's frames, chosen by CheckInputs
    CodedReference codedReference_;          // the layout of every frame, where not BMP
    std::atomic<bool> rangeDone_{false};
    // The destination's ledger; in place (the destination is a source
    // folder) the folder held for this run alone, and the averages it held
    // at the start, which the workers compare the frames they read with (the guard).
    platform::FolderLock lock_;
    bool inPlace_ = false;
    std::optional<DestinationLedger> ledger_;
    std::map<int32_t, DestinationLedger::Held> averaged_;
    bool again_ = false;  // the user agreed to average the ledger's frames again
};
