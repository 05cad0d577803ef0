// The record of an unfinished run, as the job keeps and reads it: frames
// replaced in place by their averages are told from originals only by it.
#include <gtest/gtest.h>

#include <filesystem>

#include "RunRecords.h"
#include "core/PathText.h"
#include "core/RunRecord.h"
#include "faults/JobRun.h"
#include "platform/FileSystem.h"

namespace fs = std::filesystem;

namespace {

const char kNormalEnd[] = "正常終了";
const std::string kSep(1, platform::kPathSeparator);
constexpr int kFrames = 6;

// Source folder 1 is also the destination ("a"), source 2 is "b".
class JobRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
        for (int n = 0; n < kFrames; ++n) {
            const BmpLayout one = PatternFrame(4, 2, n), two = PatternFrame(4, 2, n, 5);
            original.push_back(BuildBmp(one));
            WriteFileBytes(Path("a", n), original.back());
            WriteFileBytes(Path("b", n), BuildBmp(two));
            BmpLayout mean = one;
            for (size_t i = 0; i < mean.pixels.size(); ++i)
                mean.pixels[i] = static_cast<uint8_t>((one.pixels[i] + two.pixels[i]) >> 1);
            averaged.push_back(BuildBmp(mean));
        }
    }

    std::string Path(const std::string& folder, int32_t n) { return dir / (folder + kSep + FrameFileName(n)); }
    std::string Folder(const std::string& folder) { return dir / folder + kSep; }
    std::string RecordPath(const std::string& folder, int32_t last) {
        return Folder(folder) + RunRecordName(last);
    }

    // A record of a run of frames 0 .. kFrames - 1 in place.
    RunRecord InPlaceRecord(int32_t next) {
        RunRecord record;
        record.source1 = Folder("a");
        record.source2 = Folder("b");
        record.first = 0;
        record.last = kFrames - 1;
        record.next = next;
        return record;
    }

    // A pending frame naming the temporary at name in folder as it is now;
    // one already renamed away has nothing to identify it by.
    RunRecord::Pending Named(const std::string& folder, int32_t frame, const std::string& name) {
        RunRecord::Pending pending;
        pending.frame = frame;
        pending.temporary = name;
        pending.identified = true;
        platform::FileIdentity identity;
        if (platform::FileIdentityAt(Folder(folder) + name, identity)) {
            pending.size = identity.size;
            pending.file = identity.file;
        }
        return pending;
    }

    void Put(const RunRecord& record, const std::string& folder) {
        const std::string text = FormatRunRecord(record);
        WriteFileBytes(RecordPath(folder, record.last), std::vector<uint8_t>(text.begin(), text.end()));
    }

    RunRecord Read(const std::string& folder, int32_t last) {
        const std::vector<uint8_t> bytes = ReadFileBytes(RecordPath(folder, last));
        RunRecord record;
        EXPECT_EQ(ParseRunRecord(std::string(bytes.begin(), bytes.end()), record), "");
        return record;
    }

    FakeWindow InPlace(int32_t first, int32_t last) {
        return FakeWindow(dir / "a", dir / "b", dir / "a", std::to_string(first), std::to_string(last));
    }

    TempDir dir;
    std::vector<std::vector<uint8_t>> original, averaged;
};

// A failed run keeps its record where the field says the run goes on; a
// run that finishes its range takes the record away.
TEST_F(JobRecordTest, RecordSaysWhereAFailedRunGoesOnAndGoesWithTheRange) {
    fs::remove(Path("b", 3));
    FakeWindow failed = InPlace(0, kFrames - 1);
    failed.Run();
    EXPECT_EQ(failed.message, "エラー\n元２のファイルが開けません");
    EXPECT_EQ(failed.Field(TJobField::Edit3), "3");
    const RunRecord kept = Read("a", kFrames - 1);
    EXPECT_EQ(kept.ResumeFrame(), 3);
    EXPECT_EQ(kept.first, 0);
    EXPECT_EQ(kept.source1, Folder("a"));
    EXPECT_EQ(kept.source2, Folder("b"));

    WriteFileBytes(Path("b", 3), BuildBmp(PatternFrame(4, 2, 3, 5)));
    FakeWindow resumed = InPlace(3, kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty()) << "resumed where the record says: nothing to ask";
    EXPECT_FALSE(fs::exists(RecordPath("a", kFrames - 1)));
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
}

// Cut in the middle of a commit: frame 2's rename landed, frame 3's did not
// and its temporary (complete) still waits. The next run puts frame 3 in
// place and goes on at 4; every frame ends averaged once.
TEST_F(JobRecordTest, CommitCutShortIsFinishedByTheNextRun) {
    for (int n = 0; n <= 2; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    WriteFileBytes(Folder("a") + "~zf00003.tmp", averaged[3]);
    WriteFileBytes(Folder("a") + "~zf00009.tmp", {1});  // a frame written ahead, never named
    RunRecord record = InPlaceRecord(2);
    record.pending = {Named("a", 2, "~zf00002.tmp"), Named("a", 3, "~zf00003.tmp")};
    Put(record, "a");

    FakeWindow resumed = InPlace(record.ResumeFrame(), kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    std::set<std::string> frames;
    for (int n = 0; n < kFrames; ++n) frames.insert(FrameFileName(n));
    EXPECT_EQ(Names(dir / "a"), frames) << "no temporary, no record";
}

// In place, frames 0 to 2 hold averages: a run from 0 asks (No first), and
// No leaves everything as it was; a destination of its own only informs.
TEST_F(JobRecordTest, RunOverAveragedFramesAsksFirst) {
    for (int n = 0; n <= 2; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    Put(InPlaceRecord(3), "a");

    FakeWindow refused = InPlace(0, kFrames - 1);
    refused.Run();
    ASSERT_EQ(refused.confirmations.size(), 1u);
    EXPECT_NE(refused.confirmations[0].find("00000000.bmp～00000002.bmp"), std::string::npos)
        << refused.confirmations[0];
    EXPECT_EQ(refused.endedWith, "Retry");
    EXPECT_EQ(refused.message, "エラー\n00000000.bmp～00000002.bmp\nは平均化済みです");
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), n <= 2 ? averaged[n] : original[n]) << n;

    FakeWindow partly = InPlace(2, 4);  // overlaps frame 2 only
    partly.Run();
    ASSERT_EQ(partly.confirmations.size(), 1u);
    EXPECT_NE(partly.confirmations[0].find("00000002.bmp～00000002.bmp"), std::string::npos);

    FakeWindow consented = InPlace(0, 1);
    consented.confirmYes = true;
    consented.Run();
    EXPECT_EQ(consented.message, kNormalEnd);
    EXPECT_NE(ReadFileBytes(Path("a", 0)), averaged[0]) << "averaged again, as the user said";

    RunRecord elsewhere = InPlaceRecord(3);
    Put(elsewhere, "out");
    FakeWindow own(dir / "a", dir / "b", dir / "out", "0", std::to_string(kFrames - 1));
    own.Run();
    EXPECT_TRUE(own.confirmations.empty());
    EXPECT_EQ(own.message, kNormalEnd);
}

// Parts of one range run into one folder: the clean-up of one part's run
// leaves the temporaries another part's record names, for that part's own
// next run, and removes those nobody names.
TEST_F(JobRecordTest, CleanUpLeavesWhatAnotherPartsRecordNames) {
    RunRecord other = InPlaceRecord(40);
    other.first = 40;
    other.last = 99;
    other.source1 = Folder("a");
    WriteFileBytes(Folder("out") + "~zfv0040.tmp", {4});
    other.pending = {Named("out", 40, "~zfv0040.tmp")};
    Put(other, "out");
    WriteFileBytes(Folder("out") + "~zfv0041.tmp", {4});

    FakeWindow part(dir / "a", dir / "b", dir / "out", "0", "1");
    part.Run();
    EXPECT_EQ(part.message, kNormalEnd);
    EXPECT_TRUE(fs::exists(Folder("out") + "~zfv0040.tmp"));
    EXPECT_FALSE(fs::exists(Folder("out") + "~zfv0041.tmp"));
}

// A run started above where the record of its last frame was cut keeps
// that record's frames protected: a later run over them asks, and the run
// resumed from the folders averages only the frames between, once.
TEST_F(JobRecordTest, ARunAboveARecordKeepsItsFramesUntilTheyAreDone) {
    for (int n = 0; n <= 1; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    Put(InPlaceRecord(2), "a");

    FakeWindow above = InPlace(4, kFrames - 1);
    above.Run();
    EXPECT_EQ(above.message, kNormalEnd);
    EXPECT_TRUE(above.confirmations.empty());
    ASSERT_TRUE(fs::exists(RecordPath("a", kFrames - 1))) << "frames 0 and 1 are still claimed";

    FakeWindow over = InPlace(0, kFrames - 1);
    over.Run();
    ASSERT_EQ(over.confirmations.size(), 1u);
    EXPECT_NE(over.confirmations[0].find("00000000.bmp～00000001.bmp"), std::string::npos) << over.confirmations[0];
    EXPECT_EQ(over.endedWith, "Retry");

    const RunRecords records(dir / "a", dir / "b", dir / "a");
    ASSERT_NE(records.LowestUnfinished(), nullptr);
    const int32_t resumeAt = RunRecords::ResumeAt(records.LowestUnfinished()->record);
    EXPECT_EQ(resumeAt, 2);
    FakeWindow resumed = InPlace(resumeAt, kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty());
    EXPECT_EQ(resumed.Field(TJobField::Edit3), "4") << "ended below the frames done";
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    EXPECT_FALSE(fs::exists(RecordPath("a", kFrames - 1))) << "every frame done: the record goes";
}

// A run below the frames a record of its last frame claims ends before
// them, and the record then says the frames after them are what is left.
TEST_F(JobRecordTest, ARunBelowARecordEndsBeforeItsFrames) {
    for (int n = 3; n <= 4; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    RunRecord cut = InPlaceRecord(5);
    cut.first = 3;
    Put(cut, "a");

    FakeWindow below = InPlace(0, kFrames - 1);
    below.Run();
    EXPECT_EQ(below.message, kNormalEnd);
    EXPECT_TRUE(below.confirmations.empty());
    EXPECT_EQ(below.Field(TJobField::Edit3), "3");
    const RunRecord left = Read("a", kFrames - 1);
    EXPECT_EQ(left.first, 0);
    EXPECT_EQ(left.ResumeFrame(), 5);

    FakeWindow resumed = InPlace(left.ResumeFrame(), kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    EXPECT_FALSE(fs::exists(RecordPath("a", kFrames - 1)));
}

}  // namespace
