// What the records an earlier version left in a destination mean together:
// which are trusted, where each resumes, the temporaries put in place before
// they are taken into the ledger, and the clean-up beside other parts.
#include <gtest/gtest.h>

#include <filesystem>

#include "RunRecords.h"
#include "core/PathText.h"
#include "platform/FileSystem.h"
#include "platform/PendingFile.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kSep(1, platform::kPathSeparator);

class RunRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"a", "b", "c"}) fs::create_directory(dir / folder);
    }
    std::string Folder(const std::string& name) { return dir / name + kSep; }

    RunRecord Record(const std::string& source1, int32_t first, int32_t last, int32_t next) {
        RunRecord record;
        record.source1 = Folder(source1);
        record.source2 = Folder("b");
        record.first = first;
        record.last = last;
        record.next = next;
        return record;
    }
    void Put(const RunRecord& record, const std::string& folder = "a") {
        const std::string text = FormatRunRecord(record);
        WriteFileBytes(Folder(folder) + RunRecordName(record.last), std::vector<uint8_t>(text.begin(), text.end()));
    }
    // A pending frame naming the file at name in folder a as it is now.
    RunRecord::Pending Named(int32_t frame, const std::string& name) {
        platform::FileIdentity identity;
        EXPECT_TRUE(platform::FileIdentityAt(Folder("a") + name, identity)) << name;
        RunRecord::Pending pending;
        pending.frame = frame;
        pending.temporary = name;
        pending.identified = true;
        pending.size = identity.size;
        pending.file = identity.file;
        return pending;
    }

    TempDir dir;
};

// Trusted whatever its range (frames past those in a source are still a
// fact about the disk); ignored only when from other sources. The sources
// and the destination are the folders the file system knows, however typed.
TEST_F(RunRecordsTest, TrustsRecordsOfTheSameFoldersWhateverTheirRange) {
    Put(Record("a", 0, 49, 40));  // no frame at all in a: still trusted
    Put(Record("c", 0, 7, 3));
    const std::string a = dir / "a";
    std::vector<std::string> spellings = {a, a + kSep, a + kSep + kSep, a + kSep + ".", dir / "b" + kSep + ".." + kSep + "a"};
#ifndef _WIN32
    fs::create_directory_symlink(a, dir / "link");
    spellings.push_back(dir / "link");
#endif
    for (const std::string& spelled : spellings) {
        const RunRecords records(spelled, dir / "b", spelled);
        EXPECT_TRUE(records.InPlace()) << spelled;
        ASSERT_EQ(records.Runs().size(), 1u) << spelled;
        EXPECT_EQ(records.Runs()[0].record.last, 49);
        ASSERT_EQ(records.Ignored().size(), 1u);
        EXPECT_NE(records.Ignored()[0].reason.find("from other source folders"), std::string::npos);
        EXPECT_EQ(RunRecords::ResumeAt(records.Runs()[0].record), 40);
    }
    // Into a folder of its own a record only tells where to go on.
    EXPECT_FALSE(RunRecords(dir / "c", dir / "b", dir / "a").InPlace());
}

// A record whose own range is done, with claims of a run it took over
// below it: it resumes at the first frame between them.
TEST_F(RunRecordsTest, ARecordDoneWithItsRangeResumesBetweenItsClaims) {
    RunRecord gap = Record("a", 20, 49, 50);
    gap.averaged = {{0, 9}};
    Put(gap);
    const RunRecords records(dir / "a", dir / "b", dir / "a");
    ASSERT_EQ(records.Runs().size(), 1u);
    EXPECT_FALSE(RunRecords::Complete(records.Runs()[0].record));
    EXPECT_EQ(RunRecords::ResumeAt(records.Runs()[0].record), 10);
}

// Only the file the record means goes in place: a file planted under a
// temporary's name (names repeat across processes and reboots), a folder,
// or the temporary an old record names by name alone stay, and are said.
TEST_F(RunRecordsTest, PutsInPlaceOnlyTheTemporariesTheRecordMeans) {
    const std::string a = Folder("a");
    WriteFileBytes(a + FrameFileName(0), {1});
    WriteFileBytes(a + "~zf00000.tmp", {7, 7});
    WriteFileBytes(a + "~zf00001.tmp", {8, 8});
    WriteFileBytes(a + "~zf00002.tmp", {9});
    RunRecord record = Record("a", 0, 5, 0);
    record.pending = {Named(0, "~zf00000.tmp"), Named(1, "~zf00001.tmp"), Named(2, "~zf00002.tmp"),
                      Named(3, "~zf00002.tmp")};
    record.pending[3].temporary = "~zf00003.tmp";  // renamed before the cut
    fs::remove(a + "~zf00001.tmp");
    WriteFileBytes(a + "~zf00001.tmp", {6, 6, 6});  // planted after the cut
    fs::remove(a + "~zf00002.tmp");
    fs::create_directory(a + "~zf00002.tmp");

    std::vector<std::string> notices;
    RunRecords(dir / "a", dir / "b", dir / "a").FinishInterruptedCommit(record, notices);
    EXPECT_EQ(ReadFileBytes(a + FrameFileName(0)), (std::vector<uint8_t>{7, 7}));
    EXPECT_FALSE(fs::exists(a + "~zf00000.tmp"));
    EXPECT_EQ(ReadFileBytes(a + "~zf00001.tmp"), (std::vector<uint8_t>{6, 6, 6}));
    EXPECT_FALSE(fs::exists(a + FrameFileName(1)));
    EXPECT_TRUE(fs::is_directory(a + "~zf00002.tmp"));
    EXPECT_FALSE(fs::exists(a + FrameFileName(2)));
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_NE(notices[0].find("~zf00001.tmp (frame 00000001): not the file"), std::string::npos) << notices[0];
    EXPECT_NE(notices[1].find("~zf00002.tmp"), std::string::npos) << notices[1];

    // A record of the version before names its temporary by name alone.
    WriteFileBytes(a + "~zf00004.tmp", {4});
    RunRecord old = Record("a", 0, 5, 4);
    old.version = RunRecord::kOldVersion;
    old.pending = {{4, "~zf00004.tmp"}};
    notices.clear();
    RunRecords(dir / "a", dir / "b", dir / "a").FinishInterruptedCommit(old, notices);
    EXPECT_TRUE(fs::exists(a + "~zf00004.tmp"));
    EXPECT_FALSE(fs::exists(a + FrameFileName(4)));
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("earlier version"), std::string::npos);
}

// A temporary holds a PNG frame where the run averaged PNG frames: it goes
// in place under the PNG frame's name, not the BMP frame's.
TEST_F(RunRecordsTest, PutsAPngTemporaryInPlaceUnderItsFormatsName) {
    const std::string a = Folder("a");
    const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13};
    WriteFileBytes(a + "~zf00006.tmp", png);
    RunRecord record = Record("a", 0, 9, 6);
    record.pending = {Named(6, "~zf00006.tmp")};
    std::vector<std::string> notices;
    RunRecords(dir / "a", dir / "b", dir / "a").FinishInterruptedCommit(record, notices);
    EXPECT_EQ(ReadFileBytes(a + "00000006.png"), png);
    EXPECT_FALSE(fs::exists(a + FrameFileName(6)));
    EXPECT_TRUE(notices.empty());
}

// The clean-up asks the records at each deletion: a part that names a
// temporary while the clean-up is under way keeps it, whether or not it
// still holds it open.
TEST_F(RunRecordsTest, CleanUpReadsTheRecordsAtEachDeletion) {
    const std::string a = Folder("a");
    const std::vector<std::string> names = {"~zf00000.tmp", "~zf00001.tmp", "~zf00002.tmp"};
    for (const std::string& name : names) WriteFileBytes(a + name, {1});
    std::vector<std::string> asked;
    const int removed = platform::RemoveLeftoverTemporaries(a, [&](const std::string& name) {
        if (asked.empty()) {
            // Another part, starting its commit now, names the other two.
            std::vector<std::string> others;
            for (const std::string& other : names)
                if (other != name) others.push_back(other);
            RunRecord record = Record("c", 0, 9, 0);
            record.pending = {Named(0, others[0]), Named(1, others[1])};
            Put(record);
        }
        asked.push_back(name);
        return RunRecords::NamesTemporary(a, name);
    });
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_FALSE(fs::exists(a + asked[0])) << "asked before the other part named the others";
    EXPECT_TRUE(fs::exists(a + asked[1]));
    EXPECT_TRUE(fs::exists(a + asked[2]));
}

}  // namespace
