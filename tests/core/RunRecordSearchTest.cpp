// Finding the records of unfinished runs in a folder and judging them
// against the sources a start names.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/RunRecordSearch.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

void WriteText(const std::string& path, const std::string& text) {
    WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

RunRecord Record(const std::string& source1, const std::string& source2, int32_t first, int32_t last, int32_t next) {
    RunRecord record;
    record.source1 = source1;
    record.source2 = source2;
    record.first = first;
    record.last = last;
    record.next = next;
    return record;
}

class RunRecordSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(a);
        fs::create_directory(b);
        fs::create_directory(out);
        for (int32_t frame : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) WriteFileBytes(a + sep + "0000000" + std::to_string(frame) + ".bmp", {});
    }
    void Put(const RunRecord& record, int32_t nameLast = -1) {
        WriteText(out + sep + RunRecordName(nameLast < 0 ? record.last : nameLast), FormatRunRecord(record));
    }
    std::string Reason(const RunRecordSearch& search, const std::string& name) {
        for (const IgnoredRunRecord& ignored : search.ignored)
            if (ignored.name == name) return ignored.reason;
        return "(not ignored)";
    }

    TempDir dir;
    const std::string sep = std::string(1, platform::kPathSeparator);
    const std::string a = dir / "a", b = dir / "b", out = dir / "out";
};

TEST_F(RunRecordSearchTest, JudgesEveryRecordInTheFolder) {
    Put(Record(a + sep, b + sep, 0, 4, 2));
    Put(Record(a + sep, b + sep, 5, 9, 7));
    Put(Record(a + sep, dir / "c" + sep, 0, 6, 1));  // other sources
    Put(Record(a + sep, b + sep, 0, 12, 3));         // beyond the frames in a
    Put(Record(a + sep, b + sep, 0, 3, 1), 8);       // its name says another last frame
    WriteText(out + sep + RunRecordName(1), "ZEFT run record 7\n");
    WriteText(out + sep + "notes.txt", "not looked at");
    fs::create_directory(out + sep + RunRecordName(2));  // a folder is no record

    // The folder as typed, with or without its separator.
    for (const std::string& destination : {out, out + sep}) {
        RunRecordSearch search = FindRunRecords(destination);
        ASSERT_EQ(search.sound.size(), 4u);
        EXPECT_EQ(search.sound.front().name, RunRecordName(4));  // rising by last frame
        EXPECT_EQ(Reason(search, RunRecordName(1)), "of another version (7; this program reads 1)");
        EXPECT_NE(Reason(search, RunRecordName(8)).find("not the one in its name"), std::string::npos);

        KeepRunsFrom(search, a, b + sep);
        ASSERT_EQ(search.sound.size(), 2u);
        EXPECT_EQ(search.sound[0].record.last, 4);
        EXPECT_EQ(search.sound[1].record.last, 9);
        EXPECT_NE(Reason(search, RunRecordName(6)).find("other source folders"), std::string::npos);
        EXPECT_NE(Reason(search, RunRecordName(12)).find("outside those in SOURCE1 (0 to 9)"), std::string::npos);
        ASSERT_NE(LowestUnfinished(search), nullptr);
        EXPECT_EQ(LowestUnfinished(search)->record.ResumeFrame(), 2);
    }
}

TEST_F(RunRecordSearchTest, ResumesTheLowestPartWithFramesLeft) {
    RunRecord done = Record(a + sep, b + sep, 0, 3, 4);
    RunRecord cut = Record(a + sep, b + sep, 4, 7, 6);
    cut.pending = {{6, "~zf00001.tmp"}};
    RunRecord later = Record(a + sep, b + sep, 8, 9, 8);
    for (const RunRecord& record : {done, cut, later}) Put(record);
    RunRecordSearch search = FindRunRecords(out);
    KeepRunsFrom(search, a, b);
    ASSERT_EQ(search.sound.size(), 3u);
    ASSERT_NE(LowestUnfinished(search), nullptr);
    EXPECT_EQ(LowestUnfinished(search)->name, RunRecordName(7));
    EXPECT_EQ(LowestUnfinished(search)->record.ResumeFrame(), 7);  // after its pending frame

    fs::remove(out + sep + RunRecordName(7));
    fs::remove(out + sep + RunRecordName(9));
    search = FindRunRecords(out);
    KeepRunsFrom(search, a, b);
    EXPECT_EQ(LowestUnfinished(search), nullptr) << "a finished range has nothing to resume";
}

TEST_F(RunRecordSearchTest, TrustsNoRecordWhenSource1HoldsNoFrame) {
    Put(Record(dir / "empty" + sep, b + sep, 0, 4, 2));
    fs::create_directory(dir / "empty");
    RunRecordSearch search = FindRunRecords(out);
    KeepRunsFrom(search, dir / "empty", b);
    EXPECT_TRUE(search.sound.empty());
    EXPECT_EQ(Reason(search, RunRecordName(4)), "SOURCE1 holds no frame");
    EXPECT_TRUE(FindRunRecords(dir / "absent").sound.empty());
}

}  // namespace
