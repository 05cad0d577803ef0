// Finding the records of unfinished runs in a folder, each judged on its own.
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
    Put(Record(a + sep, dir / "c" + sep, 0, 6, 1));  // other sources: judged by RunRecords
    Put(Record(a + sep, b + sep, 0, 3, 1), 8);       // its name says another last frame
    WriteText(out + sep + RunRecordName(1), "ZEFT run record 7\n");
    WriteText(out + sep + "notes.txt", "not looked at");
    fs::create_directory(out + sep + RunRecordName(2));  // a folder is no record

    // The folder as typed, with or without its separator.
    for (const std::string& destination : {out, out + sep}) {
        RunRecordSearch search = FindRunRecords(destination);
        ASSERT_EQ(search.sound.size(), 3u);
        EXPECT_EQ(search.sound.front().name, RunRecordName(4));  // rising by last frame
        EXPECT_EQ(Reason(search, RunRecordName(1)), "of another version (7; this program reads 1 and 2)");
        EXPECT_NE(Reason(search, RunRecordName(8)).find("not the one in its name"), std::string::npos);
    }
    EXPECT_TRUE(FindRunRecords(dir / "absent").sound.empty());
}

}  // namespace
