// The job's threading under stress: holds and stop requests at random
// moments of many runs, as the window makes them (hold, then No or Abort)
// and as another thread may (a stop without a hold), with one frame at a
// time and with several in flight. Meant for ThreadSanitizer as much as
// for its own checks.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "core/PathText.h"
#include "core/Ledger.h"
#include "faults/JobRun.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char kNormalEnd[] = "正常終了";
const std::string kSep(1, platform::kPathSeparator);
constexpr int kFrames = 12;
constexpr int kRuns = 40;

void Pause(std::mt19937& random) {
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
}

// The frames put in place so far (temporary files aside).
std::set<std::string> Outputs(const std::string& folder) {
    std::set<std::string> names;
    for (const std::string& name : Names(folder))
        if (name.size() == 12 && name.compare(8, 4, ".bmp") == 0) names.insert(name);
    return names;
}

// The window's side of one run: serves the job's calls and now and then
// holds it as the stop question does, answering No or Abort. True when it
// stopped the job.
bool ServeWithRandomHolds(RNormal& job, FakeWindow& window, const std::string& out, std::mt19937& random) {
    while (!job.Finished()) {
        CheckSynchronize();
        Pause(random);
        if (random() % 4 != 0) continue;
        job.Hold();
        const size_t logged = window.log.size();
        // A frame being put in place when the hold came may still land.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::set<std::string> outputs = Outputs(out);
        Pause(random);
        CheckSynchronize();
        EXPECT_EQ(window.log.size(), logged) << "a held job reached the window";
        EXPECT_EQ(Outputs(out), outputs) << "a held job committed a frame";
        const bool abort = random() % 3 == 0;
        if (abort) job.Terminate();
        job.Release();
        if (abort) return true;
    }
    return false;
}

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

TEST(JobRaceTest, RandomHoldsAndStopsEndOnceWithEdit3MatchingTheOutputs) {
    TempDir dir;
    for (const char* folder : {"a", "b"}) {
        fs::create_directory(dir / folder);
        for (int n = 0; n < kFrames; ++n)
            WriteFileBytes(dir / (folder + kSep + FrameFileName(n)), BuildBmp(PatternFrame(2, 1, n)));
    }
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run) + ", jobs " + std::to_string(run % 4));
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        FakeWindow window(dir / "a", dir / "b", dir / "out", "0", std::to_string(kFrames - 1));
        const int32_t jobs = run % 4;  // 0: as many as the job chooses
        auto job = MakeThread<RNormal>(window, false, jobs);

        // Every third run also gets a stop from another thread at a random moment.
        const bool outsideStop = run % 3 == 0;
        const unsigned stopAfter = random() % 3000;
        std::thread stopper;
        if (outsideStop) {
            stopper = std::thread([&job, stopAfter] {
                std::this_thread::sleep_for(std::chrono::microseconds(stopAfter));
                job->Terminate();
            });
        }
        const bool stopped = ServeWithRandomHolds(*job, window, dir / "out", random) || outsideStop;
        job->WaitFor();
        if (stopper.joinable()) stopper.join();

        EXPECT_EQ(window.ends, 1);
        EXPECT_EQ(window.endedWith, "NomalFinish");
        EXPECT_EQ(window.message, kNormalEnd);
        const int edit3 = std::stoi(window.Field(TJobField::Edit3));
        if (!stopped) {
            EXPECT_EQ(edit3, kFrames);
        }
        std::set<std::string> counted;
        for (int n = 0; n < edit3; ++n) counted.insert(FrameFileName(n));
        EXPECT_EQ(Outputs(dir / "out"), counted) << jobs << " jobs: the counted frames, nothing above, no temporary";

        // The part's journal says what the field says: the frames counted,
        // settled, and where its range began.
        const std::string journal = dir / ("out" + kSep + PartLedgerName(kFrames - 1));
        if (!fs::exists(journal)) {
            EXPECT_TRUE(edit3 == 0 || edit3 == kFrames) << "no journal, yet " << edit3 << " frames counted";
            continue;
        }
        Ledger parsed;
        EXPECT_EQ(ParseLedger(Text(ReadFileBytes(journal)), parsed), "");
        std::set<std::string> named;
        for (const auto& [name, entry] : parsed.entries)
            if (entry.temporary.empty()) named.insert(name);
        EXPECT_EQ(named, counted) << "the journal and the field tell two places to go on";
        EXPECT_EQ(parsed.first, 0);
    }
}

}  // namespace
