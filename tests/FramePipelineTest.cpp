// Frames saved ahead, committed in groups in frame order: whatever order
// the workers finish in, the committing side sees consecutive frames in
// order, and a failure or a stop leaves nothing above the last frame it
// put in place, not even a temporary.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "FramePipeline.h"
#include "core/PathText.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace {

FramePipeline::Limits Limits(int32_t jobs, int32_t ahead, int32_t sealers = 2) {
    FramePipeline::Limits limits;
    limits.jobs = jobs;
    limits.ahead = ahead;
    limits.sealers = sealers;
    return limits;
}

// A frame's work as the job does it: compute, then write beside the
// frame's place at once. Higher frames compute faster, so they are written
// before the frames below them whenever several are in flight.
class PipelineRun {
public:
    explicit PipelineRun(FramePipeline::Limits limits) : pipeline(limits) {}

    FrameOutcome Work(int32_t frame, int32_t lastFrame) {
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
            [&] { return stopping.load(); });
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
    FramePipeline pipeline;
    int32_t failingFrame = -1, unsealableFrame = -1, stopAfter = -1;
    int commitMilliseconds = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int32_t> written{0};
    std::vector<int32_t> committed;
    std::vector<int32_t> writtenAtCommit;  // frames written when each frame was put in place
    std::vector<size_t> groups;
};

TEST(FramePipelineTest, CommitsEveryFrameInOrderWhateverOrderTheyFinishIn) {
    for (const FramePipeline::Limits& limits : {Limits(1, 1, 1), Limits(2, 2), Limits(4, 8), Limits(2, 16, 4)}) {
        SCOPED_TRACE("jobs " + std::to_string(limits.jobs) + ", ahead " + std::to_string(limits.ahead));
        PipelineRun run(limits);
        run.Run(3, 12);
        EXPECT_EQ(run.committed, PipelineRun::Numbers(3, 12));
        EXPECT_EQ(run.Names(), PipelineRun::Frames(3, 12));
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

TEST(FramePipelineTest, FailedFrameEndsTheRunWithNothingOfItOrAboveIt) {
    for (const FramePipeline::Limits& limits : {Limits(1, 1, 1), Limits(3, 3), Limits(2, 12)}) {
        SCOPED_TRACE("jobs " + std::to_string(limits.jobs) + ", ahead " + std::to_string(limits.ahead));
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
    for (const FramePipeline::Limits& limits : {Limits(1, 1, 1), Limits(4, 4), Limits(2, 16)}) {
        SCOPED_TRACE("jobs " + std::to_string(limits.jobs) + ", ahead " + std::to_string(limits.ahead));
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
