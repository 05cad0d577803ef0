// The record of an unfinished run: its name, its text, and every way a
// damaged or foreign text is refused rather than trusted.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "core/RunRecord.h"

namespace {

const char kSound[] =
    "ZEFT run record 2\n"
    "source1=/data/take1/\n"
    "source2=/data/take2/\n"
    "first=10\n"
    "last=99\n"
    "next=40\n"
    "averaged=2 5\n"
    "averaged=60 99\n"
    "pending=40 ~zf0a1b2.tmp 6220854 18446744073709551615\n"
    "pending=41 ~zfvv000.tmp 0 12\n";

// What the version before wrote: temporaries by name alone, no spans.
const char kOldSound[] =
    "ZEFT run record 1\n"
    "source1=/data/take1/\n"
    "source2=/data/take2/\n"
    "first=10\n"
    "last=99\n"
    "next=40\n"
    "pending=40 ~zf0a1b2.tmp\n";

std::string Replaced(const std::string& text, const std::string& from, const std::string& to) {
    std::string result = text;
    const size_t at = result.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) result.replace(at, from.size(), to);
    return result;
}

TEST(RunRecordName, IsNamedByTheLastFrameAndReadBack) {
    EXPECT_EQ(RunRecordName(99), ".zeft-run-00000099.txt");
    EXPECT_EQ(RunRecordName(2147483647), ".zeft-run-2147483647.txt");
    struct Case {
        const char* name;
        bool ignoreCase;
        int32_t last;  // -1: no record's name
    };
    const Case cases[] = {
        {".zeft-run-00000099.txt", false, 99},
        {".zeft-run-123456789.txt", false, 123456789},
        {".zeft-run-2147483647.txt", false, 2147483647},
        {".ZEFT-RUN-00000099.TXT", true, 99},
        {".ZEFT-RUN-00000099.TXT", false, -1},
        {".zeft-run-2147483648.txt", false, -1},
        {".zeft-run-000000099.txt", false, -1},  // RunRecordName(99) has eight digits
        {".zeft-run-0000099.txt", false, -1},
        {".zeft-run-0000009x.txt", false, -1},
        {".zeft-run-00000099.txt.tmp", false, -1},
        {"zeft-run-00000099.txt", false, -1},
        {".zeft-run-.txt", false, -1},
        {"", false, -1},
    };
    for (const Case& c : cases) {
        int32_t last = -1;
        const bool record = IsRunRecordName(c.name, std::strlen(c.name), c.ignoreCase, last);
        EXPECT_EQ(record ? last : -1, c.last) << c.name;
    }
}

TEST(RunRecord, ReadsBackWhatItWrites) {
    RunRecord record;
    ASSERT_EQ(ParseRunRecord(kSound, record), "");
    EXPECT_EQ(record.source1, "/data/take1/");
    EXPECT_EQ(record.source2, "/data/take2/");
    EXPECT_EQ(record.first, 10);
    EXPECT_EQ(record.last, 99);
    EXPECT_EQ(record.next, 40);
    ASSERT_EQ(record.pending.size(), 2u);
    EXPECT_EQ(record.pending[1].frame, 41);
    EXPECT_EQ(record.pending[1].temporary, "~zfvv000.tmp");
    EXPECT_EQ(record.pending[0].size, 6220854u);
    EXPECT_EQ(record.pending[0].file, UINT64_MAX);
    EXPECT_TRUE(record.pending[1].identified);
    EXPECT_EQ(record.ResumeFrame(), 42);
    ASSERT_EQ(record.averaged.size(), 2u);
    EXPECT_EQ(record.averaged[1].from, 60);
    EXPECT_EQ(FormatRunRecord(record), kSound);
    // Its claims: the spans and first .. the resume frame, joined where they meet.
    const std::vector<RunRecord::Span> claims = record.Claims();
    ASSERT_EQ(claims.size(), 3u);
    EXPECT_EQ(claims[0].from, 2);
    EXPECT_EQ(claims[0].to, 5);
    EXPECT_EQ(claims[1].from, 10);
    EXPECT_EQ(claims[1].to, 41);
    EXPECT_EQ(claims[2].from, 60);

    // The version before is read: its claims hold, its temporary is not identified.
    RunRecord old;
    ASSERT_EQ(ParseRunRecord(kOldSound, old), "");
    EXPECT_EQ(old.version, RunRecord::kOldVersion);
    ASSERT_EQ(old.pending.size(), 1u);
    EXPECT_FALSE(old.pending[0].identified);
    EXPECT_EQ(old.ResumeFrame(), 41);
    EXPECT_THROW(FormatRunRecord(old), std::invalid_argument) << "never written without what identifies it";

    // Folder texts are bytes: any script, spaces, '=' and a Shift-JIS 表 (0x95 0x5C).
    RunRecord odd;
    odd.source1 = "C:\\元データ 📁\\a=b\\";
    odd.source2 = std::string("D:\\\x95\x5C\\");
    odd.first = 0;
    odd.last = 2147483647;
    odd.next = 2147483647;
    RunRecord back;
    ASSERT_EQ(ParseRunRecord(FormatRunRecord(odd), back), "");
    EXPECT_EQ(back.source1, odd.source1);
    EXPECT_EQ(back.source2, odd.source2);
    EXPECT_EQ(back.last, 2147483647);
    EXPECT_EQ(back.ResumeFrame(), 2147483647);
    EXPECT_TRUE(back.pending.empty());

    // A finished range: next one past last.
    odd.last = 5;
    odd.next = 6;
    ASSERT_EQ(ParseRunRecord(FormatRunRecord(odd), back), "");
    EXPECT_EQ(back.ResumeFrame(), 6);
}

TEST(RunRecord, RefusesDamagedAndForeignTexts) {
    const std::string sound = kSound;
    struct Case {
        const char* label;
        std::string text;
        const char* reason;  // a part of the reason given
    };
    const Case cases[] = {
        {"empty", "", "no line break"},
        {"cut short", sound.substr(0, sound.size() - 5), "no line break"},
        {"cut after the version", "ZEFT run record 2\n", "no source1"},
        {"CRLF", Replaced(sound, "first=10\n", "first=10\r\n"), "line end"},
        {"NUL", Replaced(sound, "take1", std::string("ta\0e1", 5)), "NUL"},
        {"other program", Replaced(sound, "ZEFT run record 2", "hello"), "not a run record"},
        {"other version", Replaced(sound, "record 2\n", "record 3\n"), "another version (3"},
        {"version with sign", Replaced(sound, "record 2\n", "record +2\n"), "version line"},
        {"spans in the old version", Replaced(kOldSound, "next=40\n", "next=40\naveraged=1 2\n"), "unknown key averaged"},
        {"old pending with a size", Replaced(kOldSound, "~zf0a1b2.tmp", "~zf0a1b2.tmp 5 6"), "a number and a name"},
        {"pending without its identity", Replaced(sound, " 0 12\n", "\n"), "a size and a file ID"},
        {"size not a number", Replaced(sound, " 0 12\n", " -1 12\n"), "size or file ID"},
        {"file ID beyond 64 bits", Replaced(sound, "18446744073709551615", "18446744073709551616"), "size or file ID"},
        {"span backwards", Replaced(sound, "averaged=2 5", "averaged=5 2"), "ends before it starts"},
        {"span above last", Replaced(sound, "averaged=60 99", "averaged=60 100"), "above last"},
        {"spans overlapping", Replaced(sound, "averaged=60 99", "averaged=5 99"), "do not rise apart"},
        {"span with one number", Replaced(sound, "averaged=2 5", "averaged=2"), "two plain numbers"},
        {"key after the spans", Replaced(sound, "averaged=2 5\n", "averaged=2 5\nfirst=1\n"), "after the averaged"},
        {"no version", sound.substr(sound.find('\n') + 1), "not a run record"},
        {"missing first", Replaced(sound, "first=10\n", ""), "no first"},
        {"missing source2", Replaced(sound, "source2=/data/take2/\n", ""), "no source2"},
        {"empty source1", Replaced(sound, "source1=/data/take1/", "source1="), "source1 is empty"},
        {"duplicate next", Replaced(sound, "next=40\n", "next=40\nnext=41\n"), "next given twice"},
        {"duplicate source1", Replaced(sound, "first=10\n", "first=10\nsource1=/x/\n"), "source1 given twice"},
        {"unknown key", Replaced(sound, "first=10\n", "first=10\nstep=2\n"), "unknown key step"},
        {"empty line", Replaced(sound, "first=10\n", "first=10\n\n"), "not key=value"},
        {"key after pending", sound + "next=41\n", "after the pending"},
        {"negative", Replaced(sound, "first=10", "first=-1"), "first is not a number"},
        {"plus sign", Replaced(sound, "first=10", "first=+10"), "first is not a number"},
        {"leading zero", Replaced(sound, "first=10", "first=010"), "first is not a number"},
        {"space", Replaced(sound, "first=10", "first= 10"), "first is not a number"},
        {"hex", Replaced(sound, "last=99", "last=0x63"), "last is not a number"},
        {"beyond 32 bits", Replaced(sound, "last=99", "last=2147483648"), "last is not a number"},
        {"far beyond", Replaced(sound, "last=99", "last=99999999999999999999"), "last is not a number"},
        {"empty number", Replaced(sound, "next=40", "next="), "next is not a number"},
        {"first above last", Replaced(sound, "first=10", "first=100"), "first is above last"},
        {"next below first", Replaced(Replaced(sound, "next=40", "next=9"), "pending=40 ~zf0a1b2.tmp 6220854 18446744073709551615\npending=41 ~zfvv000.tmp 0 12\n", ""),
         "next lies outside"},
        {"next beyond last + 1", Replaced(Replaced(sound, "next=40", "next=101"), "pending=40 ~zf0a1b2.tmp 6220854 18446744073709551615\npending=41 ~zfvv000.tmp 0 12\n", ""),
         "next lies outside"},
        {"pending below next", Replaced(sound, "pending=40 ", "pending=39 "), "below next"},
        {"pending not rising", Replaced(sound, "pending=41 ", "pending=40 "), "do not rise"},
        {"pending with a gap", Replaced(sound, "pending=41 ", "pending=43 "), "gap"},
        {"pending gap after next", Replaced(sound, "pending=40 ", "pending=41 "), "gap"},
        {"pending above last",
         Replaced(Replaced(Replaced(sound, "next=40", "next=99"), "pending=40 ", "pending=99 "), "pending=41 ", "pending=100 "),
         "above last"},
        {"pending at the largest frame",
         "ZEFT run record 2\nsource1=/a/\nsource2=/b/\nfirst=0\nlast=2147483647\nnext=2147483647\n"
         "pending=2147483647 ~zf00000.tmp 1 1\n",
         "largest frame"},
        {"pending without a number", Replaced(sound, "pending=40 ", "pending=x "), "pending frame is not"},
        {"pending without a name", Replaced(sound, "pending=41 ~zfvv000.tmp 0 12", "pending=41"), "pending frame is not"},
        {"temporary up a folder", Replaced(sound, "~zf0a1b2.tmp", "../~zf0a1.tmp"), "not a temporary"},
        {"temporary with a path", Replaced(sound, "~zf0a1b2.tmp", "/etc/passwd"), "not a temporary"},
        {"temporary with a backslash", Replaced(sound, "~zf0a1b2.tmp", "a\\~zf0a1b2.tmp"), "not a temporary"},
        {"temporary a user's file", Replaced(sound, "~zf0a1b2.tmp", "00000040.bmp"), "not a temporary"},
        {"temporary dot dot", Replaced(sound, "~zf0a1b2.tmp", ".."), "not a temporary"},
        {"temporary twice", Replaced(sound, "~zfvv000.tmp", "~zf0a1b2.tmp"), "named twice"},
        {"temporary with a trailing space", Replaced(sound, "~zf0a1b2.tmp", "~zf0a1b2.tmp "), "pending frame is not"},
        {"oversized", sound + "pending=42 ~zf00000.tmp 1 1\n" + std::string(70000, 'x') + "\n", "too large"},
    };
    for (const Case& c : cases) {
        RunRecord record;
        record.first = -7;  // untouched by a refused text
        const std::string reason = ParseRunRecord(c.text, record);
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.label << ": \"" << reason << "\"";
        EXPECT_EQ(record.first, -7) << c.label;
        EXPECT_EQ(reason.find('\n'), std::string::npos) << c.label;
    }
}

TEST(RunRecord, RefusesToWriteWhatItWouldNotReadBack) {
    RunRecord base;
    ASSERT_EQ(ParseRunRecord(kSound, base), "");
    struct Case {
        const char* label;
        void (*damage)(RunRecord&);
    };
    const Case cases[] = {
        {"line break in a folder", [](RunRecord& r) { r.source1 = "/a\nnext=0/"; }},
        {"carriage return in a folder", [](RunRecord& r) { r.source2 = "/a\r/"; }},
        {"NUL in a folder", [](RunRecord& r) { r.source2 = std::string("/a\0b/", 5); }},
        {"empty folder", [](RunRecord& r) { r.source1.clear(); }},
        {"negative first", [](RunRecord& r) { r.first = -1; }},
        {"next beyond last + 1", [](RunRecord& r) { r.pending.clear(); r.next = r.last + 2; }},
        {"pending with a gap", [](RunRecord& r) { r.pending[1].frame = 43; }},
        {"pending a path", [](RunRecord& r) { r.pending[0].temporary = "../~zf0a1b2.tmp"; }},
        {"pending not identified", [](RunRecord& r) { r.pending[0].identified = false; }},
        {"spans overlapping", [](RunRecord& r) { r.averaged[1].from = 4; }},
        {"span above last", [](RunRecord& r) { r.averaged[1].to = 100; }},
    };
    for (const Case& c : cases) {
        RunRecord record = base;
        c.damage(record);
        EXPECT_THROW(FormatRunRecord(record), std::invalid_argument) << c.label;
    }
}

}  // namespace
