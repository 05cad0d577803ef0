// The frames the job keeps in flight, chosen from the machine it finds:
// its cores, its memory, and whether a folder of the run lies on a share.
#include <gtest/gtest.h>

#include "Unit2.h"

namespace {

constexpr uint64_t kMiB = uint64_t(1) << 20;
constexpr uint64_t kFrame1080p = uint64_t(1920 * 3) * 1080;  // 5.9 MiB
constexpr uint64_t kFrame4K = uint64_t(3840 * 3) * 2160;     // 23.7 MiB

JobMachine Machine(bool onShare, uint64_t availableMemory = 16384 * kMiB, bool addressSpace32 = false,
                   int32_t processors = 2) {
    JobMachine machine;
    machine.processors = processors;
    machine.availableMemory = availableMemory;
    machine.addressSpace32 = addressSpace32;
    machine.onShare = onShare;
    return machine;
}

// Frames written ahead of the count are twice those in flight, counting the
// 4 whose flushes are waited for, within 256 MiB of temporaries: what keeps
// the cores and the disk busy, and no more, so that the first-number field
// never lags the files by more.
TEST(PipelineLimits, FramesInFlightAndAheadOnADiskAndOnAShare) {
    struct Case {
        const char* label;
        int32_t jobsAsked;
        JobMachine machine;
        uint64_t frameBytes;
        int64_t frames;
        int32_t jobs;
        int32_t ahead;
    };
    const Case cases[] = {
        {"disk: a frame per core", 0, Machine(false), kFrame1080p, 600, 2, 12},
        {"disk, 16 cores: at most 4", 0, Machine(false, 16384 * kMiB, false, 16), kFrame1080p, 600, 4, 16},
        {"disk, 4K: within the 256 MiB written ahead", 0, Machine(false), kFrame4K, 600, 2, 10},
        {"disk, 8K: within the 256 MiB written ahead", 0, Machine(false), 4 * kFrame4K, 600, 2, 2},
        {"disk, 32-bit, 1080p", 0, Machine(false, 16384 * kMiB, true), kFrame1080p, 600, 2, 12},
        {"share, 16 cores: as many as on 2", 0, Machine(true, 16384 * kMiB, false, 16), kFrame1080p, 600, 4, 16},
        {"share, 1 core: as many as on 2", 0, Machine(true, 16384 * kMiB, false, 1), kFrame1080p, 600, 4, 16},
        {"share: frames enough to keep the link busy", 0, Machine(true), kFrame1080p, 600, 4, 16},
        {"share, 4K: as many, within the frames written ahead", 0, Machine(true), kFrame4K, 600, 4, 10},
        {"share, 8K: within the 256 MiB written ahead", 0, Machine(true), 4 * kFrame4K, 600, 2, 2},
        {"share, memory short: half of it", 0, Machine(true, 30 * kMiB), kFrame1080p, 600, 2, 12},
        {"share, memory of one frame only: still one", 0, Machine(true, 8 * kMiB), kFrame1080p, 600, 1, 10},
        {"share, memory unknown", 0, Machine(true, 0), kFrame1080p, 600, 4, 16},
        {"share, a short range", 0, Machine(true), kFrame1080p, 3, 3, 3},
        {"disk, a range of one frame", 0, Machine(false), kFrame1080p, 1, 1, 1},
        {"share, --jobs 1 overrides", 1, Machine(true), kFrame1080p, 600, 1, 10},
        {"share, --jobs 6 overrides", 6, Machine(true), kFrame1080p, 600, 6, 20},
        {"disk, --jobs 12 beyond the cores: at most 32 ahead", 12, Machine(false), kFrame1080p, 600, 12, 32},
        {"disk, --jobs 40: every frame in flight written ahead", 40, Machine(false), kFrame1080p, 600, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FramePipeline::Limits limits = RNormal::PipelineLimits(c.jobsAsked, c.machine, c.frameBytes, c.frames);
        EXPECT_EQ(limits.jobs, c.jobs);
        EXPECT_EQ(limits.ahead, c.ahead);
        EXPECT_GE(limits.sealers, 1);
        EXPECT_LE(limits.sealers, limits.ahead);
    }
}

// A share changes the frames in flight, and the frames written ahead
// follow them within the same disk space: more on a share where the space
// allows, as many where it is what bounds them.
TEST(PipelineLimits, FramesAheadOnAShareFollowItsFramesInFlight) {
    struct Case {
        uint64_t frameBytes;
        int32_t diskAhead, shareAhead;
    };
    for (const Case& c : {Case{kFrame1080p, 12, 16}, Case{kFrame4K, 10, 10}}) {
        const FramePipeline::Limits disk = RNormal::PipelineLimits(0, Machine(false), c.frameBytes, 600);
        const FramePipeline::Limits share = RNormal::PipelineLimits(0, Machine(true), c.frameBytes, 600);
        EXPECT_EQ(disk.ahead, c.diskAhead);
        EXPECT_EQ(share.ahead, c.shareAhead);
        EXPECT_EQ(share.sealers, disk.sealers);
    }
}

}  // namespace
