// Frames in flight, saved ahead, committed in groups in frame order.
//
// Workers take frame numbers in rising order and read, average and write
// each frame beside its place on a thread of their own, without waiting for
// the frames below it; sealers make each written frame's data durable, many
// at once, so that slow flushes overlap each other and the work on later
// frames. The caller's thread receives the sealed frames strictly in frame
// order, in groups of those that are ready, and puts each group in place
// with one flush of the folder (group commit). Written frames wait as
// temporaries on the disk, so frames ahead cost no memory. How many frames
// may be taken and not yet committed follows the medium: the pipeline
// measures how long a frame's work, its flush and a group's commit take,
// and keeps just enough frames ahead that the workers never wait for room
// while the frames below theirs are flushed and put in place: few where
// flushes are quick, many where they are slow.
//
// Where reads wait for a link (a share), readers may read the sources of
// the frames above those being worked on whole into memory, a few frames
// ahead, so that the link carries the next frames' reads while the workers
// write and the sealers flush the earlier ones. Reading ahead places
// nothing: a stop throws what was read away with the frames not begun.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "framework/SysUtils.h"
#include "framework/FrameDigest.h"
#include "platform/PendingFile.h"

// What one frame's work left: its output written beside its place, or the
// message of the step that failed (or an exception nobody caught).
struct FrameOutcome {
    AnsiString failure;                       // empty when the frame succeeded
    std::optional<platform::PendingFile> file;  // none for a frame in place averaged already
    std::exception_ptr error;
    // In place: the size and digest of the bytes written, for the ledger.
    uint64_t size = 0;
    Digest128 digest;

    bool Failed() const { return !failure.empty() || error; }
};

// A frame's source files read whole ahead of its work, in the work's order
// of sources. A file that could not be read is left out, so that the work
// opens it itself and fails on it in its own words.
using FrameFiles = std::vector<std::optional<std::vector<uint8_t>>>;

// A sealed frame handed to the commit.
struct ReadyFrame {
    int32_t frame;
    FrameOutcome outcome;
};

class FramePipeline {
public:
    // Does frame on the worker's own resources (worker is 0 .. jobs - 1):
    // reads it, averages it, writes it beside its place.
    using Work = std::function<FrameOutcome(int32_t frame, int32_t worker)>;
    // Makes a written frame's data durable, on a sealer thread; a failure
    // goes into the outcome.
    using Seal = std::function<void(int32_t frame, FrameOutcome& outcome)>;
    // Receives the next frames in frame order, at least one: consecutive,
    // sealed, ending at the first failed frame if there is one. Returns
    // whether the run goes on, true only with the whole group in place and
    // counted; files it leaves in the group are discarded.
    using Commit = std::function<bool(std::vector<ReadyFrame>& group)>;
    // Whether a stop was asked; once true, true for good. No new frame
    // begins, and frames above the lowest one not yet counted are thrown
    // away: a commit under way that goes on counts its whole group, as it
    // looked at the stop before the stop came, so for a stop during a
    // commit that is the frame above its group.
    using Stopping = std::function<bool()>;
    // Reads frame's sources ahead of its work, on a reader thread.
    using Read = std::function<FrameFiles(int32_t frame)>;

    struct Limits {
        int32_t jobs = 1;     // frames being worked on at once (the memory's bound)
        int32_t ahead = 1;    // most frames taken and not yet committed (the disk's bound), at least jobs
        int32_t sealers = 1;  // flushes at once
        // Frames read and not yet taken by a worker (the read-ahead's
        // memory), and reads at once; none without a Read.
        int32_t readAhead = 0;
        int32_t readers = 0;
    };

    // The frames that may be taken and not yet committed, given how long
    // (in any one unit) a frame's work, a frame's flush and a group's
    // commit take: those the workers finish while a frame is flushed and
    // waits for the commit before its own and its own, within jobs .. ahead.
    static int32_t Window(const Limits& limits, double work, double seal, double commit);

    explicit FramePipeline(Limits limits);
    ~FramePipeline();
    FramePipeline(const FramePipeline&) = delete;
    FramePipeline& operator=(const FramePipeline&) = delete;

    // Frames first .. last. Returns when the range is done or Commit said
    // stop, with every thread ended and every frame not committed discarded
    // with its file. An exception of Commit ends the run the same way.
    // With read, readers read frames ahead of the workers (Limits).
    void Run(int32_t first, int32_t last, const Work& work, const Seal& seal, const Commit& commit,
             const Stopping& stopping, const Read& read = nullptr);

    // For Work: whether frame will be thrown away, so that its work may stop early.
    bool Dropped(int32_t frame) const;
    // For Work: frame's files as a reader brought them, once its read has
    // ended; none where no reader read it.
    FrameFiles ReadAhead(int32_t frame);

private:
    class Flight;
    class Threads;
    void RunInline(int32_t first, int32_t last, const Work& work, const Seal& seal, const Commit& commit);

    Limits limits_;
    std::unique_ptr<Flight> flight_;  // while a run has frames in flight
};
