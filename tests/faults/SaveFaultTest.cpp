// Saves that fail on a real file system: a full disk, a read-only file
// system, a read-only file. The run ends with the save step's message and
// the destination keeps exactly what it held.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "core/PathText.h"
#include "DestinationLedger.h"
#include "RunRecords.h"
#include "core/RunRecord.h"
#include "faults/FaultVolume.h"
#include "faults/JobRun.h"
#include "platform/FileSystem.h"
#include "support/LedgerFiles.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char kNormalEnd[] = "正常終了";
const char kCannotWrite[] = "エラー\nファイルが書き込めません";
const std::string kSep(1, platform::kPathSeparator);

// 64 x 64 pixels: a frame of a few pages, so a partly full disk takes part of it.
constexpr int32_t kSide = 64;

class SaveFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(sources / "a");
        fs::create_directory(sources / "b");
        fs::create_directory(sources / "out");
    }

    std::string FramePath(const std::string& folder, int32_t n) { return folder + kSep + FrameFileName(n); }

    TempDir sources;
    FaultVolume volume;
};

TEST_F(SaveFaultTest, FailedSaveKeepsTheEarlierFileAndLeavesNoTemporary) {
    enum Where { kOrdinaryFolder, kVolume, kReadOnlyView };
    struct Case {
        const char* name;
        Where where;
        bool readOnlyFile;
        bool fill;
        uint64_t keepFree;
    } cases[] = {
        {"destination file is read-only", kOrdinaryFolder, true, false, 0},
        {"destination on a read-only file system", kReadOnlyView, false, false, 0},
        {"disk full, no byte free", kVolume, false, true, 0},
        {"disk full, part of the frame free", kVolume, false, true, 8192},
    };
    for (int n = 0; n < 2; ++n) {
        WriteFileBytes(FramePath(sources / "a", n), BuildBmp(PatternFrame(kSide, kSide, n)));
        WriteFileBytes(FramePath(sources / "b", n), BuildBmp(PatternFrame(kSide, kSide, n, 1)));
    }
    const std::vector<uint8_t> earlier = BuildBmp(PatternFrame(kSide, kSide, 7));
    std::vector<std::string> skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.where != kOrdinaryFolder && !volume.Missing().empty()) {
            skipped.push_back(c.name);
            continue;
        }
        // Written through the writable folder; the job may see it read-only.
        const std::string folder = c.where == kOrdinaryFolder ? sources / "out" : volume.Folder();
        const std::string destination = c.where == kReadOnlyView ? volume.ReadOnlyFolder() : folder;
        const std::string earlierPath = FramePath(folder, 0);
        WriteFileBytes(earlierPath, earlier);
        if (c.readOnlyFile) fs::permissions(earlierPath, fs::perms::all, fs::perm_options::remove);
        if (c.fill) volume.Fill(c.keepFree);

        FakeWindow window(sources / "a", sources / "b", destination, "0", "1");
        window.Run();
        if (c.fill) volume.Free();

        EXPECT_EQ(window.message, kCannotWrite);
        EXPECT_EQ(window.Field(TJobField::Edit3), "0");
        EXPECT_EQ(Outputs(destination), std::set<std::string>{FrameFileName(0)});
        EXPECT_EQ(ReadFileBytes(FramePath(destination, 0)), earlier);
        fs::permissions(earlierPath, fs::perms::owner_all, fs::perm_options::add);
        fs::remove(earlierPath);
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped.size() << " cases need the small file system: " << volume.Missing();
}

// Source folder 1 is also the destination: each frame is replaced by its
// average. A run of frames 0 and 1, then a run from frame 2 whose save
// fails at a chosen frame while the frames above it are written ahead:
// every file is whole, the averaged frames are exactly those below the
// counted number and those the ledger names, and nothing above stays, not
// even a temporary.
TEST_F(SaveFaultTest, SourceReplacedInPlaceIsNeverHalfWritten) {
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    const std::string folder = volume.Folder();
    constexpr int kFrames = 8;
    struct Case {
        const char* name;
        int failing;      // the frame whose save fails
        bool diskFull;    // from the start of the second run, part of a frame free: its write is torn
    } cases[] = {
        {"frame 4 cannot be replaced", 4, false},
        {"disk full, part of a frame free", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(FramePath(folder, 0).substr(0, folder.size() + 1) + kLedgerName);  // the last case's
        std::vector<std::vector<uint8_t>> original, averaged;
        for (int n = 0; n < kFrames; ++n) {
            BmpLayout frame1 = PatternFrame(kSide, kSide, n);
            BmpLayout frame2 = PatternFrame(kSide, kSide, n, 3);
            original.push_back(BuildBmp(frame1));
            fs::remove(FramePath(folder, n));
            WriteFileBytes(FramePath(folder, n), original.back());
            WriteFileBytes(FramePath(sources / "b", n), BuildBmp(frame2));
            BmpLayout mean = frame1;
            for (size_t i = 0; i < mean.pixels.size(); ++i)
                mean.pixels[i] = static_cast<uint8_t>((frame1.pixels[i] + frame2.pixels[i]) >> 1);
            averaged.push_back(BuildBmp(mean));
        }

        FakeWindow earlier(folder, sources / "b", folder, "0", "1");
        earlier.Run();
        ASSERT_EQ(earlier.message, kNormalEnd);

        const std::string failingPath = FramePath(folder, c.failing);
        if (!c.diskFull) fs::permissions(failingPath, fs::perms::all, fs::perm_options::remove);
        if (c.diskFull) volume.Fill(8192);
        FakeWindow failed(folder, sources / "b", folder, "2", std::to_string(kFrames - 1));
        failed.Run();
        volume.Free();
        fs::permissions(failingPath, fs::perms::owner_all, fs::perm_options::add);
        EXPECT_EQ(failed.message, kCannotWrite);
        EXPECT_EQ(failed.Field(TJobField::Edit3), std::to_string(c.failing));

        std::set<std::string> frames = InPlaceStateFiles();
        std::map<int32_t, std::vector<uint8_t>> named;
        for (int n = 0; n < kFrames; ++n) {
            frames.insert(FrameFileName(n));
            EXPECT_EQ(ReadFileBytes(FramePath(folder, n)), n < c.failing ? averaged[n] : original[n]) << "frame " << n;
            if (n < c.failing) named[n] = averaged[n];
        }
        EXPECT_EQ(Outputs(folder), frames) << "nothing but the frames and the ledger, no temporary";
        EXPECT_TRUE(LedgerHolds(ReadLedger(folder + platform::kPathSeparator), named));
    }
}

// A full disk in place, in the middle of a run: whichever step it fails
// (a frame's write, the ledger's before a group), the ledger on the disk
// stays true, and the run resumed from the folders alone, with space
// again, ends with every frame averaged once.
TEST_F(SaveFaultTest, FullDiskInPlaceLeavesALedgerThatResumesExactly) {
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    // More frames than wait written ahead at once: more than one group.
    constexpr int32_t kFrames = 48, kSmall = 32;
    const std::string a = volume.Folder(), b = sources / "b";
    std::vector<std::vector<uint8_t>> averaged;
    std::set<std::string> frames;
    for (int32_t n = 0; n < kFrames; ++n) {
        const BmpLayout one = PatternFrame(kSmall, kSmall, n), two = PatternFrame(kSmall, kSmall, n, 1);
        WriteFileBytes(FramePath(a, n), BuildBmp(one));
        WriteFileBytes(FramePath(b, n), BuildBmp(two));
        BmpLayout mean = one;
        for (size_t i = 0; i < mean.pixels.size(); ++i)
            mean.pixels[i] = static_cast<uint8_t>((one.pixels[i] + two.pixels[i]) >> 1);
        averaged.push_back(BuildBmp(mean));
        frames.insert(FrameFileName(n));
    }
    FakeWindow cut(a, b, a, "0", std::to_string(kFrames - 1));
    bool filled = false;
    // The disk fills once the frames written ahead wait as temporaries, and
    // again at each count, since every rename in place frees an original's
    // room: a frame's write or the ledger's append is then what cannot be written.
    const auto temporaries = [&] {
        size_t count = 0;
        for (const std::string& name : Names(a)) count += name.rfind("~zf", 0) == 0;
        return count;
    };
    RunJob(cut, [&](RNormal&) {
        if (!filled) {
            for (size_t seen = SIZE_MAX, rounds = 0; rounds < 100 && temporaries() != seen; ++rounds) {
                seen = temporaries();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        filled = true;
        volume.Fill(0);
    });
    volume.Free();
    ASSERT_EQ(cut.message, kCannotWrite);

    const RunStart start = StartInPlaceByFolders(a, b, a, 0, kFrames - 1);
    EXPECT_FALSE(start.ask);
    EXPECT_EQ(std::to_string(start.first), cut.Field(TJobField::Edit3)) << "the ledger says what was counted";
    FakeWindow resumed(a, b, a, "0", std::to_string(kFrames - 1));  // the folders alone
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty());
    for (int32_t n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(FramePath(a, n)), averaged[n]) << n;
    for (const std::string& name : InPlaceStateFiles()) frames.insert(name);
    EXPECT_EQ(Names(a), frames) << "the ledger, no record, no temporary";
}

}  // namespace
