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

// Frames in flight are a frame per core on a disk (BMP frames at most 8 and
// 96 MiB but 2, which copying them keeps busy) and 4 on a share, within
// half the memory (768 MiB of addresses in a 32-bit process) and the range;
// frames written ahead of the count may go as deep as 64 or 512 MiB of
// temporaries, the pipeline keeping fewer where the medium is quick; the
// flushes waited for at once are 16 or one per frame in flight.
TEST(PipelineLimits, FramesInFlightAndAheadOnADiskAndOnAShare) {
    constexpr uint64_t kCoded4K = 2 * uint64_t(3840 * 8) * 2160;  // both sources of 16-bit RGBA decoded: 127 MiB
    struct Case {
        const char* label;
        int32_t jobsAsked;
        JobMachine machine;
        uint64_t frameBytes;
        int64_t frames;
        bool coded;
        int32_t jobs;
        int32_t ahead;
        int32_t sealers;
    };
    const Case cases[] = {
        {"disk: a frame per core", 0, Machine(false), kFrame1080p, 600, false, 2, 64, 16},
        {"disk, 15 cores, BMP: 8", 0, Machine(false, 16384 * kMiB, false, 15), kFrame1080p, 600, false, 8, 64, 16},
        {"disk, 15 cores, 4K BMP: 96 MiB of them", 0, Machine(false, 16384 * kMiB, false, 15), kFrame4K, 600, false, 4,
         21, 16},
        {"disk, 15 cores, 8K BMP: still 2", 0, Machine(false, 16384 * kMiB, false, 15), 4 * kFrame4K, 600, false, 2, 5,
         5},
        {"disk, 15 cores, coded: every one", 0, Machine(false, 16384 * kMiB, false, 15), kFrame1080p, 600, true, 15,
         64, 16},
        {"disk, 40 cores, coded: every one", 0, Machine(false, 16384 * kMiB, false, 40), kFrame1080p, 600, true, 40,
         64, 40},
        {"disk, 100 cores, coded: a thread each, at most 64", 0, Machine(false, 16384 * kMiB, false, 100),
         kFrame1080p, 600, true, 64, 64, 64},
        {"disk, 15 cores, memory short: half of it", 0, Machine(false, 60 * kMiB, false, 15), kFrame1080p, 600, true,
         5, 64, 16},
        {"disk, 4K: within the 512 MiB written ahead", 0, Machine(false), kFrame4K, 600, false, 2, 21, 16},
        {"disk, 8K: within the 512 MiB written ahead", 0, Machine(false), 4 * kFrame4K, 600, false, 2, 5, 5},
        {"disk, 32-bit, 1080p", 0, Machine(false, 16384 * kMiB, true), kFrame1080p, 600, false, 2, 64, 16},
        {"disk, 32-bit, 16 cores, 16-bit 4K: within 768 MiB", 0, Machine(false, 16384 * kMiB, true, 16), kCoded4K,
         600, true, 6, 6, 6},
        {"share, 16 cores, coded: 4 whatever the cores", 0, Machine(true, 16384 * kMiB, false, 16), kFrame1080p, 600,
         true, 4, 64, 16},
        {"share, 1 core: as many", 0, Machine(true, 16384 * kMiB, false, 1), kFrame1080p, 600, false, 4, 64, 16},
        {"share, 4K: as many, within the frames written ahead", 0, Machine(true), kFrame4K, 600, false, 4, 21, 16},
        {"share, 8K: within the 512 MiB written ahead", 0, Machine(true), 4 * kFrame4K, 600, false, 4, 5, 5},
        {"share, memory short: half of it", 0, Machine(true, 30 * kMiB), kFrame1080p, 600, false, 2, 64, 16},
        {"share, memory of one frame only: still one", 0, Machine(true, 8 * kMiB), kFrame1080p, 600, false, 1, 64, 16},
        {"share, memory unknown", 0, Machine(true, 0), kFrame1080p, 600, false, 4, 64, 16},
        {"share, a short range", 0, Machine(true), kFrame1080p, 3, false, 3, 3, 3},
        {"disk, a range of one frame", 0, Machine(false), kFrame1080p, 1, false, 1, 1, 1},
        {"share, --jobs 1 overrides", 1, Machine(true), kFrame1080p, 600, false, 1, 64, 16},
        {"share, --jobs 6 overrides", 6, Machine(true), kFrame1080p, 600, false, 6, 64, 16},
        {"disk, --jobs 12 of BMP frames, beyond the cores", 12, Machine(false), kFrame1080p, 600, false, 12, 64, 16},
        {"disk, --jobs 40: a flush waited for each", 40, Machine(false), kFrame1080p, 600, false, 40, 64, 40},
        {"disk, --jobs 40 of 4K frames: every frame in flight written ahead", 40, Machine(false), kFrame4K, 600, false,
         40, 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const FramePipeline::Limits limits =
            RNormal::PipelineLimits(c.jobsAsked, c.machine, c.frameBytes, c.frames, c.coded);
        EXPECT_EQ(limits.jobs, c.jobs);
        EXPECT_EQ(limits.ahead, c.ahead);
        EXPECT_EQ(limits.sealers, c.sealers);
    }
}

// Sources are read ahead on a share only, one frame at a time: at most 4
// frames, and within 256 MiB (a quarter of the available memory) with the
// files of the frame worked on, so that a 32-bit process keeps its
// addresses; none where even one frame does not fit.
TEST(PipelineLimits, SourcesReadAheadOnAShareWithinTheirBytes) {
    struct Case {
        const char* label;
        JobMachine machine;
        uint64_t sourceBytes;
        int32_t jobs;
        int32_t readAhead;
    };
    const Case cases[] = {
        {"disk: none", Machine(false), 2 * kFrame1080p, 1, 0},
        {"share, 1080p: 4", Machine(true), 2 * kFrame1080p, 1, 4},
        {"share, 1080p, 2 worked on: none, their reads overlap", Machine(true), 2 * kFrame1080p, 2, 0},
        {"share, 1080p, the default 4: none", Machine(true), 2 * kFrame1080p, 4, 0},
        {"share, 1080p, 32-bit: 4", Machine(true, 16384 * kMiB, true), 2 * kFrame1080p, 1, 4},
        {"share, 4K, 5 sources: what 256 MiB holds beside the one worked on", Machine(true), 5 * kFrame4K, 1, 1},
        {"share, 4K, 8 sources: none", Machine(true), 8 * kFrame4K, 1, 0},
        {"share, memory short: a quarter of it", Machine(true, 200 * kMiB), 2 * kFrame1080p, 1, 3},
        {"share, memory unknown: the bound", Machine(true, 0), 2 * kFrame1080p, 1, 4},
        {"share, frames of no size: none", Machine(true), 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(RNormal::FramesReadAhead(c.machine, c.sourceBytes, c.jobs), c.readAhead);
    }
}

}  // namespace
