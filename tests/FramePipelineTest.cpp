// Frames saved ahead, committed in groups in frame order: whatever order
// the workers finish in, the committing side sees consecutive frames in
// order, and a failure or a stop leaves nothing above the last frame it
// put in place, not even a temporary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "FramePipeline.h"
#include "core/PathText.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace {

FramePipeline::Limits Limits(int32_t jobs, int32_t ahead, int32_t sealers = 2, int32_t readAhead = 0,
                             int32_t readers = 0) {
    FramePipeline::Limits limits;
    limits.jobs = jobs;
    limits.ahead = ahead;
    limits.sealers = sealers;
    limits.readAhead = readAhead;
    limits.readers = readers;
    return limits;
}

// Frames read ahead of their work, as on a share.
FramePipeline::Limits ReadingAhead(int32_t jobs, int32_t ahead, int32_t readAhead, int32_t readers) {
    return Limits(jobs, ahead, 2, readAhead, readers);
}

std::string Label(const FramePipeline::Limits& limits) {
    return "jobs " + std::to_string(limits.jobs) + ", ahead " + std::to_string(limits.ahead) + ", read ahead " +
           std::to_string(limits.readAhead) + " by " + std::to_string(limits.readers);
}

// A frame's work as the job does it: compute, then write beside the
// frame's place at once. Higher frames compute faster, so they are written
// before the frames below them whenever several are in flight.
class PipelineRun {
public:
    explicit PipelineRun(FramePipeline::Limits limits) : limits(limits), pipeline(limits) {}

    FrameOutcome Work(int32_t frame, int32_t lastFrame) {
        ++worksBegun;
        // A frame's reader brought its own byte, and only once it was done.
        const FrameFiles files = pipeline.ReadAhead(frame);
        if (files.size() == 1 && files[0] && files[0]->size() == 1 && (*files[0])[0] == uint8_t(frame)) ++readForWork;
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (lastFrame - frame + 1)));
        FrameOutcome outcome;
        if (frame == failingFrame) {
            outcome.failure = "failed";
            return outcome;
        }
        const uint8_t byte = static_cast<uint8_t>(frame);
        outcome.file.emplace(dir / FrameFileName(frame), std::initializer_list<platform::ConstBytes>{{&byte, 1}});
        ++written;
        return outcome;
    }

    // Reads frame ahead: a byte, after a while, no further above the
    // frames whose work has begun than the workers and the read-ahead allow.
    FrameFiles Read(int32_t frame, int32_t first) {
        if (frame - first >= worksBegun.load() + limits.jobs + limits.readAhead) ++readTooFarAhead;
        {
            std::lock_guard<std::mutex> lock(readMutex);
            if (!framesRead.insert(frame).second) ++readTwice;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return FrameFiles{std::vector<uint8_t>{uint8_t(frame)}};
    }

    void Run(int32_t first, int32_t last) {
        pipeline.Run(
            first, last, [&](int32_t frame, int32_t) { return Work(frame, last); },
            [&](int32_t frame, FrameOutcome& outcome) {
                if (frame == unsealableFrame) outcome.failure = "not sealed";
                else outcome.file->Flush();
            },
            [&](std::vector<ReadyFrame>& group) {
                groups.push_back(group.size());
                // A commit that takes time lets the frames above pile up.
                std::this_thread::sleep_for(std::chrono::milliseconds(commitMilliseconds));
                // As the job does once a stop is asked: at most the lowest
                // frame not yet put in place still goes in place.
                size_t placed = 0;
                for (ReadyFrame& ready : group) {
                    if (placed > 0 && stopping) return false;
                    committed.push_back(ready.frame);
                    if (ready.outcome.Failed()) return false;
                    writtenAtCommit.push_back(written.load());
                    ready.outcome.file->Commit();
                    ++placed;
                    if (ready.frame == stopAfter) stopping = true;
                }
                return !stopping || group.back().frame == stopAfter;
            },
            [&] { return stopping.load(); }, [&](int32_t frame) { return Read(frame, first); });
    }

    // Everything in the folder: committed frames, and any temporary left.
    std::set<std::string> Names() const { return ::Names(dir.Path()); }

    static std::set<std::string> Frames(int32_t first, int32_t last) {
        std::set<std::string> names;
        for (int32_t n = first; n <= last; ++n) names.insert(FrameFileName(n));
        return names;
    }

    static std::vector<int32_t> Numbers(int32_t first, int32_t last) {
        std::vector<int32_t> numbers;
        for (int32_t n = first; n <= last; ++n) numbers.push_back(n);
        return numbers;
    }

    TempDir dir;
    const FramePipeline::Limits limits;
    FramePipeline pipeline;
    int32_t failingFrame = -1, unsealableFrame = -1, stopAfter = -1;
    int commitMilliseconds = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> written{0};
    std::vector<int32_t> committed;
    std::vector<int32_t> writtenAtCommit;  // frames written when each frame was put in place
    std::vector<size_t> groups;
    std::atomic<int32_t> worksBegun{0}, readForWork{0}, readTooFarAhead{0}, readTwice{0};
    std::mutex readMutex;
    std::set<int32_t> framesRead;
};

TEST(FramePipelineTest, CommitsEveryFrameInOrderWhateverOrderTheyFinishIn) {
    for (const FramePipeline::Limits& limits : {Limits(1, 1, 1), Limits(2, 2), Limits(4, 8), Limits(2, 16, 4),
                                                ReadingAhead(1, 4, 2, 2), ReadingAhead(4, 8, 4, 2)}) {
        SCOPED_TRACE(Label(limits));
        PipelineRun run(limits);
        run.Run(3, 12);
        EXPECT_EQ(run.committed, PipelineRun::Numbers(3, 12));
        EXPECT_EQ(run.Names(), PipelineRun::Frames(3, 12));
    }
}

// Readers read each frame once, in time for its work and no further
// ahead than the bound; while they run, no worker reads a frame itself.
// Without them nothing is read ahead.
TEST(FramePipelineTest, ReadersReadEachFrameOnceAheadOfItsWorkWithinTheBound) {
    for (const FramePipeline::Limits& limits : {ReadingAhead(1, 4, 1, 1), ReadingAhead(1, 8, 3, 2),
                                                ReadingAhead(3, 8, 2, 4), ReadingAhead(2, 4, 0, 2), Limits(2, 4)}) {
        SCOPED_TRACE(Label(limits));
        PipelineRun run(limits);
        run.Run(5, 24);
        EXPECT_EQ(run.committed, PipelineRun::Numbers(5, 24));
        const bool reading = limits.readAhead > 0 && limits.readers > 0;
        EXPECT_EQ(run.readForWork, reading ? 20 : 0) << "works that had their frame's bytes from a reader";
        EXPECT_EQ(run.framesRead.size(), reading ? 20u : 0u);
        EXPECT_EQ(run.readTwice, 0);
        EXPECT_EQ(run.readTooFarAhead, 0);
    }
}

// Frames are written without waiting for the frames below them, and a
// commit that takes time finds several of them ready: one group, one flush.
TEST(FramePipelineTest, FramesAreSavedAheadAndCommittedInGroups) {
    PipelineRun run(Limits(2, 16, 4));
    run.commitMilliseconds = 30;
    run.Run(0, 19);
    EXPECT_EQ(run.committed, PipelineRun::Numbers(0, 19));
    EXPECT_GT(run.writtenAtCommit.front(), 1) << "frames above the first were written before it went in place";
    EXPECT_LT(run.groups.size(), 12u) << "20 frames, each commit 30 ms: the frames ready meanwhile go together";
    for (size_t size : run.groups) EXPECT_LE(size, 16u) << "never more than the frames allowed ahead";
}

// The window of frames taken and not yet committed holds what the workers
// finish while a frame is flushed, waits for the commit under way and has
// its own: deep where flushes are slow, a frame or two beyond the workers'
// where they are quick, never beyond the bound nor below the workers.
TEST(FramePipelineTest, WindowFollowsTheLatencyOfFlushesAndCommits) {
    struct Case {
        const char* label;
        int32_t jobs, ahead;
        double work, seal, commit;  // ms
        int32_t window;
    };
    const Case cases[] = {
        {"a quick disk, one frame at a time", 1, 64, 2.0, 1.3, 1.6, 4},
        {"a quick disk, 2 frames at once", 2, 64, 3.0, 1.0, 1.0, 4},
        {"flushes 10 ms slower, one frame at a time", 1, 64, 2.0, 11.6, 33.0, 40},
        {"flushes 10 ms slower, 15 frames at once", 15, 64, 30.0, 12.0, 40.0, 61},
        {"slower still: the bound", 2, 64, 2.0, 12.0, 40.0, 64},
        {"frames slow to work on: the workers' own and one", 4, 64, 400.0, 10.0, 30.0, 5},
        {"nothing to wait for: the workers' own", 3, 64, 5.0, 0.0, 0.0, 3},
        {"work too quick to time: the bound", 2, 16, 0.0, 1.0, 1.0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(FramePipeline::Window(Limits(c.jobs, c.ahead), c.work, c.seal, c.commit), c.window);
    }
}

TEST(FramePipelineTest, FailedFrameEndsTheRunWithNothingOfItOrAboveIt) {
    for (const FramePipeline::Limits& limits : {Limits(1, 1, 1), Limits(3, 3), Limits(2, 12), ReadingAhead(2, 12, 4, 2)}) {
        SCOPED_TRACE(Label(limits));
        for (bool inSeal : {false, true}) {
            SCOPED_TRACE(inSeal ? "failed in its seal" : "failed in its work");
            PipelineRun run(limits);
            (inSeal ? run.unsealableFrame : run.failingFrame) = 4;  // frames above it are written first
            run.Run(0, 9);
            EXPECT_EQ(run.committed, PipelineRun::Numbers(0, 4));
            EXPECT_EQ(run.Names(), PipelineRun::Frames(0, 3)) << "no output and no temporary above frame 3";
        }
    }
}

TEST(FramePipelineTest, StopDiscardsTheFramesWrittenAheadAndTheirFiles) {
    for (const FramePipeline::Limits& limits :
         {Limits(1, 1, 1), Limits(4, 4), Limits(2, 16), ReadingAhead(1, 16, 4, 2), ReadingAhead(4, 16, 4, 2)}) {
        SCOPED_TRACE(Label(limits));
        PipelineRun run(limits);
        run.commitMilliseconds = 5;
        run.stopAfter = 2;
        run.Run(0, 20);
        // Frame 3 was in progress when the stop came, or not yet begun.
        const int32_t lastCommitted = run.committed.back();
        EXPECT_TRUE(lastCommitted == 2 || lastCommitted == 3) << lastCommitted;
        EXPECT_EQ(run.committed, PipelineRun::Numbers(0, lastCommitted));
        EXPECT_EQ(run.Names(), PipelineRun::Frames(0, lastCommitted)) << "nothing above it, not even a temporary";
    }
}

// One thread's signal to another: set once, waited for.
class Signal {
public:
    void Set() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            set_ = true;
        }
        changed_.notify_all();
    }
    // Waits until it is set, or until orElse is.
    void Wait(const std::atomic<bool>& orElse = std::atomic<bool>{false}) {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!set_ && !orElse) changed_.wait_for(lock, std::chrono::milliseconds(1));
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

// Three frames, with their threads held so that the steps of the run come
// in one order, whatever the machine. All three are taken at once. Frame 1
// is worked on and sealed first, then frame 0, so that the two go to one
// commit as a group. Frame 2 does its work only when that commit is about
// to return, and the commit returns only after frame 2 has asked whether it
// is dropped (as the job's work asks at each of its steps, ending a dropped
// frame with an exception). The commit is the job's: once it sees the stop
// it puts at most one more frame in place and says that the run ends. The
// stop comes at one numbered step.
class SteppedRun {
public:
    explicit SteppedRun(int32_t stopAt) : stopAt_(stopAt), pipeline_(Limits(3, 3, 1)) {}

    void Run() {
        pipeline_.Run(
            0, kLast, [&](int32_t frame, int32_t) { return Work(frame); },
            [&](int32_t frame, FrameOutcome& outcome) {
                Step();
                outcome.file->Flush();
                if (frame == 1) frame1Sealed_.Set();
            },
            [&](std::vector<ReadyFrame>& group) { return Commit(group); }, [&] { return stopping_.load(); });
    }

    int32_t Steps() const { return steps_; }

    std::vector<int32_t> placed;
    std::vector<size_t> groups;
    int32_t placedAtStop = -1;  // frames in place when the stop came
    int32_t failuresSeen = 0;
    TempDir dir;

private:
    static constexpr int32_t kLast = 2;
    struct Dropped {};

    void Step() {
        if (++steps_ == stopAt_) {
            placedAtStop = placedCount_;
            stopping_ = true;
        }
    }

    FrameOutcome Work(int32_t frame) {
        taken_[frame].Set();
        for (Signal& taken : taken_) taken.Wait();
        if (frame == 0) frame1Sealed_.Wait(stopping_);  // a stop may have dropped frame 1
        if (frame == 2) frame2MayWork_.Wait();
        Step();
        const bool dropped = pipeline_.Dropped(frame);
        if (frame == 2) frame2Asked_.Set();
        if (dropped) throw Dropped();
        Step();
        FrameOutcome outcome;
        const uint8_t byte = static_cast<uint8_t>(frame);
        outcome.file.emplace(dir / FrameFileName(frame), std::initializer_list<platform::ConstBytes>{{&byte, 1}});
        return outcome;
    }

    bool Commit(std::vector<ReadyFrame>& group) {
        groups.push_back(group.size());
        Step();
        size_t count = 0;
        bool failed = false;
        for (ReadyFrame& ready : group) {
            if (count > 0 && stopping_) break;
            if (ready.outcome.Failed()) {
                ++failuresSeen;
                failed = true;
                break;
            }
            ready.outcome.file->Commit();
            placed.push_back(ready.frame);
            ++placedCount_;
            ++count;
            Step();
        }
        const bool more = group.back().frame != kLast && !stopping_;  // the count's last look at the stop
        Step();
        if (group.front().frame == 0) {
            frame2MayWork_.Set();
            frame2Asked_.Wait();
        }
        return more && !failed && count == group.size();
    }

    const int32_t stopAt_;
    std::atomic<int32_t> steps_{0};
    std::atomic<int32_t> placedCount_{0};
    std::atomic<bool> stopping_{false};
    Signal taken_[3], frame1Sealed_, frame2MayWork_, frame2Asked_;
    FramePipeline pipeline_;
};

// The steps: frame 1's work (1, 2) and seal (3); frame 0's work (4, 5) and
// seal (6); the commit of both begins (7), has put frame 0 in place (8),
// then frame 1 (9), has looked at the stop for the last time (10); frame
// 2's work (11, 12) and seal (13); its commit (14, 15, 16). Step 17 never
// comes. Whatever the step, the run ends, no frame the stop dropped comes
// to the commit as a failure, the frames in place at the stop stay, and at
// most one more goes in place: at step 10 and later the commit has counted
// frames 0 and 1 without seeing the stop, so frame 2 may still go.
TEST(FramePipelineTest, StopAtEveryStepEndsTheRunWithAtMostOneMoreFramePlaced) {
    for (int32_t stopAt = 1; stopAt <= 17; ++stopAt) {
        SCOPED_TRACE("stop at step " + std::to_string(stopAt));
        SteppedRun run(stopAt);
        // A run that waits for a frame nobody will bring never returns:
        // end the suite rather than let it hang.
        std::future<void> ended = std::async(std::launch::async, [&] { run.Run(); });
        if (ended.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
            std::fprintf(stderr, "stop at step %d: the run did not end within 120 s\n", static_cast<int>(stopAt));
            std::fflush(stderr);
            std::_Exit(EXIT_FAILURE);
        }
        ended.get();
        if (stopAt == 17) {
            EXPECT_EQ(run.Steps(), 16) << "the steps are not those above";
            EXPECT_EQ(run.groups, (std::vector<size_t>{2, 1}));
        }
        EXPECT_EQ(run.failuresSeen, 0) << "a frame the stop dropped came to the commit as a failure";
        const int32_t placedAtStop = stopAt == 17 ? 3 : run.placedAtStop;
        const int32_t placed = static_cast<int32_t>(run.placed.size());
        EXPECT_GE(placed, std::max(placedAtStop, 1));
        EXPECT_LE(placed, placedAtStop + 1) << "more than one frame went in place after the stop";
        EXPECT_EQ(run.placed, PipelineRun::Numbers(0, placed - 1));
        EXPECT_EQ(Names(run.dir.Path()), PipelineRun::Frames(0, placed - 1)) << "nothing else, not even a temporary";
    }
}

TEST(FramePipelineTest, RangeEndingAtTheLargestNumberEnds) {
    PipelineRun run(Limits(2, 4));
    run.Run(2147483645, 2147483647);
    EXPECT_EQ(run.committed, (std::vector<int32_t>{2147483645, 2147483646, 2147483647}));
}

TEST(FramePipelineTest, ExceptionOfAFrameReachesTheCommitAsItsOutcome) {
    FramePipeline pipeline(Limits(2, 4));
    std::vector<int32_t> seen;
    bool errorSeen = false;
    pipeline.Run(
        0, 5,
        [](int32_t frame, int32_t) -> FrameOutcome {
            if (frame == 1) throw std::runtime_error("no memory");
            return FrameOutcome();
        },
        [](int32_t, FrameOutcome&) {},
        [&](std::vector<ReadyFrame>& group) {
            for (ReadyFrame& ready : group) {
                seen.push_back(ready.frame);
                errorSeen = ready.outcome.error != nullptr;
                if (errorSeen) return false;
            }
            return true;
        },
        [] { return false; });
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 1}));
    EXPECT_TRUE(errorSeen);
}

}  // namespace
