// What the job keeps beside the frames: the destination's ledger, by which
// averages are told from originals by their bytes; in place the folder's,
// into a folder of its own a journal for each part of a range.
#include <gtest/gtest.h>

#include <fstream>

#include <chrono>
#include <filesystem>
#include <thread>

#include "DestinationLedger.h"
#include "RunRecords.h"
#include "core/FrameNaming.h"
#include "core/PathText.h"
#include "core/RunRecord.h"
#include "faults/JobRun.h"
#include "platform/FileSystem.h"
#include "support/LedgerFiles.h"
#include "support/PngFiles.h"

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

    // The averages of frames first .. last, as the ledger names them.
    std::map<int32_t, std::vector<uint8_t>> Averages(int32_t first, int32_t last) {
        std::map<int32_t, std::vector<uint8_t>> frames;
        for (int32_t n = first; n <= last; ++n) frames[n] = averaged[n];
        return frames;
    }

    // The files of folder; on Windows not the file the folder lock is taken on.
    std::map<std::string, std::vector<uint8_t>> Contents(const std::string& folder) {
        std::map<std::string, std::vector<uint8_t>> contents;
        for (const std::string& name : Names(dir / folder))
            if (name != ".zeft-lock") contents[name] = ReadFileBytes(Folder(folder) + name);
        return contents;
    }

    // The frames, what a run in place keeps beside them, and others.
    std::set<std::string> FramesAnd(std::initializer_list<std::string> others) {
        std::set<std::string> names(others);
        for (const std::string& name : InPlaceStateFiles()) names.insert(name);
        for (int n = 0; n < kFrames; ++n) names.insert(FrameFileName(n));
        return names;
    }

    FakeWindow InPlace(int32_t first, int32_t last) {
        return FakeWindow(dir / "a", dir / "b", dir / "a", std::to_string(first), std::to_string(last));
    }

    TempDir dir;
    std::vector<std::vector<uint8_t>> original, averaged;
};

// A failed run leaves its averages in the ledger, which stays; the same
// range started again goes on after them without a question.
TEST_F(JobRecordTest, LedgerNamesWhatAFailedRunAveragedAndTheSameRangeGoesOn) {
    fs::remove(Path("b", 3));
    FakeWindow failed = InPlace(0, kFrames - 1);
    failed.Run();
    EXPECT_EQ(failed.message, "エラー\n元２のファイルが開けません");
    EXPECT_EQ(failed.Field(TJobField::Edit3), "3");
    EXPECT_TRUE(LedgerHolds(ReadLedger(Folder("a")), Averages(0, 2)));
    EXPECT_EQ(Names(dir / "a"), FramesAnd({})) << "no record in place";

    WriteFileBytes(Path("b", 3), BuildBmp(PatternFrame(4, 2, 3, 5)));
    FakeWindow resumed = InPlace(0, kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty()) << "frames 0 to 2 begin the range: a run cut short goes on";
    EXPECT_EQ(resumed.Field(TJobField::Edit3), "6");
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    EXPECT_TRUE(LedgerHolds(ReadLedger(Folder("a")), Averages(0, kFrames - 1))) << "the ledger outlives 正常終了";

    FakeWindow again = InPlace(0, kFrames - 1);
    again.Run();
    ASSERT_EQ(again.confirmations.size(), 1u) << "every frame averaged: asked first";
    EXPECT_EQ(again.message, "エラー\n00000000.bmp～00000005.bmp\nは平均化済みです");
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
}

// Cut in the middle of a commit: frame 2's rename landed, frame 3's did not
// and its temporary (complete, copied away and back since: another file ID)
// still waits; frame 4's temporary holds other bytes. The next run puts
// frame 3 in place by its bytes, leaves frame 4's alone and averages frame 4
// from its original; every frame ends averaged once.
TEST_F(JobRecordTest, CommitCutShortIsFinishedByTheBytesOfItsTemporaries) {
    for (int n = 0; n <= 2; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    WriteFileBytes(Folder("a") + "~zf00003.tmp", averaged[3]);
    fs::copy_file(Folder("a") + "~zf00003.tmp", Folder("a") + "away");
    fs::remove(Folder("a") + "~zf00003.tmp");
    fs::copy_file(Folder("a") + "away", Folder("a") + "~zf00003.tmp");
    fs::remove(Folder("a") + "away");
    WriteFileBytes(Folder("a") + "~zf00004.tmp", original[4]);
    WriteFileBytes(Folder("a") + "~zf00009.tmp", {1});  // a frame written ahead, never named
    PutLedger(Folder("a"), Folder("b"), Averages(0, 4), {{2, "~zf00002.tmp"}, {3, "~zf00003.tmp"}, {4, "~zf00004.tmp"}});

    FakeWindow resumed = InPlace(0, kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty());
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    bool named = false;
    for (const std::string& notice : resumed.notices)
        named = named || notice == "left alone ~zf00004.tmp (frame 00000004): not the bytes the ledger names";
    EXPECT_TRUE(named);
    EXPECT_EQ(Names(dir / "a"), FramesAnd({"~zf00004.tmp"}));
    EXPECT_TRUE(LedgerHolds(ReadLedger(Folder("a")), Averages(0, kFrames - 1)));
}

// Cut after the last group's renames and before the ledger's next write:
// every frame holds its average, the ledger still names the last two by
// their temporaries, and the write's own temporary was left half done. A
// run then refused (every frame averaged, No) still settles what the cut
// left: nothing stays but the frames and the ledger, which names no temporary.
TEST_F(JobRecordTest, ARefusedRunStillSettlesTheRenamesACutLetLand) {
    for (int n = 0; n < kFrames; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    WriteFileBytes(Folder("a") + "~zf00009.tmp", {1});
    PutLedger(Folder("a"), Folder("b"), Averages(0, kFrames - 1),
              {{kFrames - 2, "~zf00004.tmp"}, {kFrames - 1, "~zf00005.tmp"}});

    FakeWindow refused = InPlace(0, kFrames - 1);
    refused.Run();
    ASSERT_EQ(refused.confirmations.size(), 1u);
    EXPECT_EQ(refused.endedWith, "Retry");
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    EXPECT_EQ(Names(dir / "a"), FramesAnd({}));
    EXPECT_TRUE(LedgerHolds(ReadLedger(Folder("a")), Averages(0, kFrames - 1)));
}

// In place, frames the ledger names that do not begin the range are asked
// about (No first), and No leaves everything as it was; the same pair in
// the other order is the same pair; a destination of its own asks nothing.
TEST_F(JobRecordTest, RunOverAveragedFramesAsksFirst) {
    for (int n = 2; n <= 3; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    PutLedger(Folder("a"), Folder("b"), Averages(2, 3));
    const auto before = Contents("a");

    FakeWindow refused = InPlace(0, kFrames - 1);
    refused.Run();
    ASSERT_EQ(refused.confirmations.size(), 1u);
    EXPECT_NE(refused.confirmations[0].find("00000002.bmp～00000003.bmp"), std::string::npos)
        << refused.confirmations[0];
    EXPECT_EQ(refused.endedWith, "Retry");
    EXPECT_EQ(refused.message, "エラー\n00000002.bmp～00000003.bmp\nは平均化済みです");

    FakeWindow partly = InPlace(1, 2);
    partly.Run();
    ASSERT_EQ(partly.confirmations.size(), 1u);
    EXPECT_NE(partly.confirmations[0].find("00000002.bmp～00000002.bmp"), std::string::npos);

    FakeWindow otherOrder(dir / "b", dir / "a", dir / "a", "0", std::to_string(kFrames - 1));
    otherOrder.Run();
    ASSERT_EQ(otherOrder.confirmations.size(), 1u) << "A averaged with B is done for B A A too";
    EXPECT_EQ(otherOrder.endedWith, "Retry");
    EXPECT_TRUE(Contents("a") == before) << "refused: nothing changed";

    FakeWindow consented = InPlace(2, 3);
    consented.confirmYes = true;
    consented.Run();
    EXPECT_EQ(consented.message, kNormalEnd);
    EXPECT_NE(ReadFileBytes(Path("a", 2)), averaged[2]) << "averaged again, as the user said";
    const Ledger after = ReadLedger(Folder("a"));
    ASSERT_EQ(after.entries.count(FrameFileName(2)), 1u);
    const std::vector<uint8_t> twice = ReadFileBytes(Path("a", 2));
    EXPECT_EQ(after.entries.at(FrameFileName(2)).digest, DigestOf(twice.data(), twice.size())) << "the ledger names the new bytes";

    fs::copy_file(Folder("a") + kLedgerName, Folder("out") + kLedgerName);
    FakeWindow own(dir / "a", dir / "b", dir / "out", "0", std::to_string(kFrames - 1));
    own.Run();
    EXPECT_TRUE(own.confirmations.empty());
    EXPECT_EQ(own.message, kNormalEnd);
}

// An average is known by its bytes, whoever it was averaged with, and so
// is the partner: frames that hold averages the ledger names are asked about
// (No changes nothing) when the partner's bytes are not this run's (another
// source; the same folder with other frames in it); the same frames moved
// to another disk, or named by another system, are the same partner, and
// the run goes on after its averages without a question.
TEST_F(JobRecordTest, AnAverageIsKnownByItsBytesAndSoIsItsPartner) {
    fs::create_directory(dir / "c");
    for (int n = 0; n < kFrames; ++n) WriteFileBytes(Path("c", n), BuildBmp(PatternFrame(4, 2, n, 9)));
    const struct {
        const char* label;
        std::string partner, sampledFrom;
        bool asks;
    } partners[] = {
        {"another source", Folder("c"), Folder("c"), true},
        {"the same folder with other frames in it then", Folder("b"), Folder("c"), true},
        {"the partner moved to another disk", dir / "gone" + kSep, Folder("b"), false},
        {"the partner as another system names it", "\\\\server\\frames\\b\\", Folder("b"), false},
    };
    for (const auto& c : partners) {
        SCOPED_TRACE(c.label);
        for (int n = 0; n < kFrames; ++n) WriteFileBytes(Path("a", n), n < 2 ? averaged[n] : original[n]);
        PutLedger(Folder("a"), c.partner, Averages(0, 1), {}, FrameFormat::Bmp, c.sampledFrom);
        const auto before = Contents("a");
        const RunStart start = StartInPlaceByFolders(dir / "a", dir / "b", dir / "a", 0, kFrames - 1);
        EXPECT_EQ(start.ask, c.asks) << "the window offers what the job does";
        EXPECT_EQ(start.first, c.asks ? 0 : 2);
        FakeWindow run = InPlace(0, kFrames - 1);
        run.Run();
        if (c.asks) {
            ASSERT_EQ(run.confirmations.size(), 1u);
            EXPECT_NE(run.confirmations[0].find("00000000.bmp～00000001.bmp"), std::string::npos);
            EXPECT_EQ(run.endedWith, "Retry");
            EXPECT_TRUE(Contents("a") == before) << "refused: nothing changed";
        } else {
            EXPECT_TRUE(run.confirmations.empty());
            EXPECT_EQ(run.message, kNormalEnd);
            for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
        }
    }
}

// One folder, two formats of the same numbers: the frames of each are
// files of their own, and the ledger keeps the averages of both. A PNG run
// cut in its first rename, then a BMP run: the PNG temporaries go in place
// under the PNG names they were written for, never over the BMP frames, and
// the BMP frames are averaged once from their originals.
class JobRecordFormatsTest : public JobRecordTest {
protected:
    void SetUp() override {
        JobRecordTest::SetUp();
        for (int n = 0; n < kFrames; ++n) {
            PngRecipe one, two;
            for (int i = 0; i < 18; ++i) {
                one.samples.push_back(static_cast<uint16_t>(10 * n + i));
                two.samples.push_back(static_cast<uint16_t>(200 - 7 * i));
            }
            WriteFileBytes(Png("a", n), WritePng(one));
            WriteFileBytes(Png("b", n), WritePng(two));
        }
    }
    std::string Png(const std::string& folder, int32_t n) {
        return dir / (folder + kSep + FrameFileName(n, FrameFormat::Png));
    }
    FakeWindow InPlaceAs(FrameFormat format, int32_t first, int32_t last) {
        FakeWindow window = InPlace(first, last);
        window.format = format;
        return window;
    }
    // The PNG averages of frames 0 .. last, made in a copy of the folders.
    std::map<int32_t, std::vector<uint8_t>> PngAverages(int32_t last) {
        for (const char* folder : {"a", "b"}) fs::copy(dir / folder, dir / (std::string("copy-") + folder));
        FakeWindow run(dir / "copy-a", dir / "copy-b", dir / "copy-a", "0", std::to_string(last));
        run.format = FrameFormat::Png;
        run.Run();
        EXPECT_EQ(run.message, kNormalEnd);
        std::map<int32_t, std::vector<uint8_t>> averages;
        for (int32_t n = 0; n <= last; ++n) averages[n] = ReadFileBytes(Png("copy-a", n));
        return averages;
    }
};

TEST_F(JobRecordFormatsTest, EachFormatsFramesAreAveragedOnce) {
    const std::map<int32_t, std::vector<uint8_t>> png = PngAverages(2);
    for (FrameFormat format : {FrameFormat::Png, FrameFormat::Bmp}) {
        FakeWindow run = InPlaceAs(format, 0, 2);
        run.Run();
        EXPECT_EQ(run.message, kNormalEnd);
        EXPECT_TRUE(run.confirmations.empty());
    }
    FakeWindow again = InPlaceAs(FrameFormat::Png, 0, 2);
    again.Run();
    ASSERT_EQ(again.confirmations.size(), 1u) << "the BMP run's entries did not replace the PNG run's";
    EXPECT_EQ(again.endedWith, "Retry");
    for (int32_t n = 0; n <= 2; ++n) {
        EXPECT_EQ(ReadFileBytes(Png("a", n)), png.at(n)) << n;
        EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    }
}

TEST_F(JobRecordFormatsTest, ACommitCutShortIsFinishedOnlyIntoItsOwnNames) {
    const std::map<int32_t, std::vector<uint8_t>> png = PngAverages(2);
    std::map<int32_t, std::string> temporaries;
    for (int32_t n = 0; n <= 2; ++n) {
        temporaries[n] = "~zf0000" + std::to_string(n) + ".tmp";
        WriteFileBytes(Folder("a") + temporaries[n], png.at(n));
    }
    PutLedger(Folder("a"), Folder("b"), png, temporaries, FrameFormat::Png);

    FakeWindow bmp = InPlaceAs(FrameFormat::Bmp, 0, 3);
    bmp.Run();
    EXPECT_EQ(bmp.message, kNormalEnd);
    EXPECT_TRUE(bmp.confirmations.empty());
    for (int32_t n = 0; n <= 3; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << "BMP " << n;
    for (int32_t n = 0; n <= 2; ++n) EXPECT_EQ(ReadFileBytes(Png("a", n)), png.at(n)) << "PNG " << n;
    for (const auto& [frame, name] : temporaries) EXPECT_FALSE(fs::exists(Folder("a") + name)) << name;

    FakeWindow pngAgain = InPlaceAs(FrameFormat::Png, 0, 2);
    pngAgain.Run();
    ASSERT_EQ(pngAgain.confirmations.size(), 1u) << "the PNG frames put in place are averages";
    EXPECT_EQ(pngAgain.endedWith, "Retry");
}

// The window's start decides as the job's does, a record of an earlier
// version in place included: both go on after the frames it claims.
TEST_F(JobRecordTest, TheWindowsStartTakesAnEarlierVersionsRecord) {
    for (int n = 0; n <= 2; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    Put(InPlaceRecord(3), "a");
    const RunStart start = StartInPlaceByFolders(dir / "a", dir / "b", dir / "a", 0, kFrames - 1);
    EXPECT_FALSE(start.ask);
    EXPECT_EQ(start.first, 3);
    FakeWindow run = InPlace(start.first, kFrames - 1);
    run.Run();
    EXPECT_EQ(run.message, kNormalEnd);
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
}

// A cut in the middle of an append leaves the ledger's last line without
// its line break: what comes before it still holds, and the run goes on
// after it, leaving the ledger whole again.
TEST_F(JobRecordTest, ALedgerCutInAnAppendStillHolds) {
    for (int n = 0; n <= 2; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    PutLedger(Folder("a"), Folder("b"), Averages(0, 2));
    std::vector<uint8_t> torn = ReadFileBytes(Folder("a") + kLedgerName);
    for (char c : std::string("file=00000003.bmp 3")) torn.push_back(static_cast<uint8_t>(c));
    WriteFileBytes(Folder("a") + kLedgerName, torn);

    FakeWindow resumed = InPlace(0, kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty());
    EXPECT_EQ(resumed.notices.front(), "resuming at frame 00000003: frames 00000000 to 00000002 are averaged in place already (" +
                                           Folder("a") + kLedgerName + ")");
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    const std::vector<uint8_t> after = ReadFileBytes(Folder("a") + kLedgerName);
    EXPECT_EQ(after.back(), '\n');
    EXPECT_TRUE(LedgerHolds(ReadLedger(Folder("a")), Averages(0, kFrames - 1)));
}

// One folder, two namings' frames of the same numbers: each run's ledger
// counts only the files of its naming, and a commit a cut interrupted goes
// into the name its entry was written for, never the other naming's.
TEST_F(JobRecordTest, EachNamingCountsItsOwnFilesAndCommitsIntoThem) {
    FrameNaming shot;
    ASSERT_TRUE(ParseFramePattern("shot.####.bmp", shot));
    const std::string a = Folder("a");
    for (int n = 0; n <= 1; ++n) WriteFileBytes(a + shot.Name(n), averaged[n]);
    WriteFileBytes(a + "~zf00002.tmp", averaged[2]);
    const auto line = [&](const std::string& name, int n, const std::string& temporary) {
        return "file=" + name + " " + std::to_string(averaged[n].size()) + " " +
               DigestOf(averaged[n].data(), averaged[n].size()).Hex() + " 0" + temporary + "\n";
    };
    const std::string text = "ZEFT ledger 2\npartner=0 - 0 00000000000000000000000000000000 " + Folder("b") + "\n" +
                             line(shot.Name(0), 0, "") + line(shot.Name(1), 1, "") +
                             line(shot.Name(2), 2, " ~zf00002.tmp") + line(FrameFileName(3), 3, "");
    WriteFileBytes(a + kLedgerName, std::vector<uint8_t>(text.begin(), text.end()));
    WriteFileBytes(Path("a", 3), averaged[3]);

    DestinationLedger renderers(a, Folder("b"), shot, shot);
    std::vector<std::string> notices;
    ASSERT_TRUE(renderers.Load(notices));
    std::vector<int32_t> frames;
    for (const AveragedFrame& frame : renderers.AveragedFrames(0, kFrames - 1)) frames.push_back(frame.frame);
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 1, 2})) << "frame 3 is the job's own name's, and 2 waits in its temporary";
    renderers.FinishInterruptedCommit(notices);
    EXPECT_EQ(ReadFileBytes(a + shot.Name(2)), averaged[2]);
    EXPECT_EQ(ReadFileBytes(Path("a", 2)), original[2]) << "the job's own name of that number is another file";
    EXPECT_EQ(renderers.Averages(0, kFrames - 1).size(), 3u);

    DestinationLedger own(a, Folder("b"));
    ASSERT_TRUE(own.Load(notices));
    frames.clear();
    for (const AveragedFrame& frame : own.AveragedFrames(0, kFrames - 1)) frames.push_back(frame.frame);
    EXPECT_EQ(frames, std::vector<int32_t>{3});
}

// Groups are appended to the ledger, one line each, and the ledger is
// written whole once its lines outnumber its entries twice over: a frame
// averaged again and again costs a bounded file, not a growing one.
TEST_F(JobRecordTest, TheLedgerIsAJournalCompactedAsItGrows) {
    DestinationLedger ledger(Folder("a"), Folder("b"));
    std::vector<std::string> notices;
    ASSERT_TRUE(ledger.Load(notices));
    const Digest128 digest = DigestOf(original[0].data(), original[0].size());
    uintmax_t largest = 0, previous = 0;
    size_t appended = 0, compacted = 0;
    for (int i = 0; i < 3000; ++i) {
        ledger.WriteGroup({{0, original[0].size(), digest, ""}});
        ledger.GroupPlaced();
        const uintmax_t size = fs::file_size(Folder("a") + kLedgerName);
        (size > previous ? appended : compacted) += 1;
        largest = std::max(largest, size);
        previous = size;
    }
    EXPECT_GT(appended, 2900u);
    EXPECT_GE(compacted, 2u);
    EXPECT_LT(largest, 1100u * 80u) << "about 2 x 1 + 1024 lines at most";
    Ledger read = ReadLedger(Folder("a"));
    EXPECT_EQ(read.entries.size(), 1u);
}

// A ledger of version 1 named frames by number alone: its entries name the
// files of that number that hold their bytes, and the run goes on after them.
TEST_F(JobRecordTest, ALedgerOfVersionOneNamesTheFilesThatHoldItsBytes) {
    for (int n = 0; n <= 2; ++n) WriteFileBytes(Path("a", n), averaged[n]);
    WriteFileBytes(dir / ("a" + kSep + FrameFileName(1, FrameFormat::Png)), {1, 2, 3});  // another file of that number
    std::string text = "ZEFT ledger 1\npartner=0 0 0 0 " + Folder("b") + "\n";
    for (int n = 0; n <= 2; ++n)
        text += "frame=" + std::to_string(n) + " " + std::to_string(averaged[n].size()) + " " +
                DigestOf(averaged[n].data(), averaged[n].size()).Hex() + " 0\n";
    WriteFileBytes(Folder("a") + kLedgerName, std::vector<uint8_t>(text.begin(), text.end()));

    FakeWindow resumed = InPlace(0, kFrames - 1);
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_TRUE(resumed.confirmations.empty());
    EXPECT_EQ(resumed.Field(TJobField::Edit3), std::to_string(kFrames));
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
    EXPECT_TRUE(LedgerHolds(ReadLedger(Folder("a")), Averages(0, kFrames - 1)));
}

// Entries whose frames no longer hold their bytes (gone, or of another
// size) go when the ledger is written whole (here: its last append was
// cut short); those that do stay.
TEST_F(JobRecordTest, LedgerDropsEntriesWhoseFramesAreGone) {
    WriteFileBytes(Path("a", 0), averaged[0]);
    PutLedger(Folder("a"), Folder("b"), {{0, averaged[0]}, {1, std::vector<uint8_t>(10, 0)}, {9, averaged[0]}});
    std::ofstream(Folder("a") + kLedgerName, std::ios::app) << "file=00000005.bmp 12";
    FakeWindow run = InPlace(3, kFrames - 1);
    run.Run();
    EXPECT_EQ(run.message, kNormalEnd);
    std::map<int32_t, std::vector<uint8_t>> kept = Averages(3, kFrames - 1);
    kept[0] = averaged[0];
    EXPECT_TRUE(LedgerHolds(ReadLedger(Folder("a")), kept));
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

// Into a destination of its own, cut in a commit: frame 3's temporary is
// not the file the record names (its file ID changed: a share remounted, a
// copy). It is left alone, and the run resumed where the record says goes
// back to frame 3 and averages it again rather than taking it for done.
TEST_F(JobRecordTest, AFrameWhoseTemporaryIsLeftAloneIsAveragedAgainIntoItsOwnFolder) {
    for (int n = 0; n <= 2; ++n) WriteFileBytes(Path("out", n), averaged[n]);
    WriteFileBytes(Folder("out") + "~zf00003.tmp", averaged[3]);
    RunRecord record = InPlaceRecord(3);
    RunRecord::Pending pending = Named("out", 3, "~zf00003.tmp");
    pending.file += 1;
    record.pending = {pending};
    Put(record, "out");

    FakeWindow resumed(dir / "a", dir / "b", dir / "out", std::to_string(record.ResumeFrame()),
                       std::to_string(kFrames - 1));
    resumed.Run();
    EXPECT_EQ(resumed.message, kNormalEnd);
    EXPECT_EQ(resumed.Field(TJobField::Edit3), std::to_string(kFrames));
    bool named = false;
    for (const std::string& notice : resumed.notices)
        named = named || notice == "left alone ~zf00003.tmp (frame 00000003): not the file the record names";
    EXPECT_TRUE(named);
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("out", n)), averaged[n]) << n;
    EXPECT_FALSE(fs::exists(RecordPath("out", kFrames - 1))) << "the range done, the record goes";
}

// A failure, then a sub-range above it, then the folders alone: the
// frames the sub-range averaged are in the ledger, not only a range's
// claims, so the last start goes on after them and every frame is
// averaged once.
TEST_F(JobRecordTest, ASubRangeAfterAFailureThenTheFoldersAlone) {
    const std::vector<uint8_t> kept = ReadFileBytes(Path("b", 3));
    fs::remove(Path("b", 3));
    FakeWindow failed = InPlace(0, kFrames - 1);
    failed.Run();
    EXPECT_EQ(failed.Field(TJobField::Edit3), "3");
    WriteFileBytes(Path("b", 3), kept);

    FakeWindow part = InPlace(3, 4);
    part.Run();
    EXPECT_EQ(part.message, kNormalEnd);
    EXPECT_TRUE(part.confirmations.empty());

    const RunStart start = StartInPlaceByFolders(dir / "a", dir / "b", dir / "a", 0, kFrames - 1);
    EXPECT_FALSE(start.ask);
    EXPECT_EQ(start.first, 5);
    FakeWindow folders = InPlace(0, kFrames - 1);  // the range of source 1, as the folders alone give it
    folders.Run();
    EXPECT_EQ(folders.message, kNormalEnd);
    EXPECT_TRUE(folders.confirmations.empty());
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
}

// A run of a range that ends early, then a wider range: the frames between
// are asked about before anything is averaged, whether started with the
// numbers or with the folders alone, and No changes nothing.
TEST_F(JobRecordTest, ARangeEndedEarlyThenAWiderOne) {
    const std::vector<uint8_t> kept = ReadFileBytes(Path("b", 4));
    fs::remove(Path("b", 4));
    FakeWindow early = InPlace(2, kFrames - 1);
    early.Run();
    EXPECT_EQ(early.Field(TJobField::Edit3), "4");
    WriteFileBytes(Path("b", 4), kept);
    const auto before = Contents("a");

    FakeWindow wider = InPlace(0, kFrames - 1);
    wider.Run();
    ASSERT_EQ(wider.confirmations.size(), 1u);
    EXPECT_NE(wider.confirmations[0].find("00000002.bmp～00000003.bmp"), std::string::npos);
    EXPECT_EQ(wider.endedWith, "Retry");
    EXPECT_TRUE(StartInPlaceByFolders(dir / "a", dir / "b", dir / "a", 0, kFrames - 1).ask);
    EXPECT_TRUE(Contents("a") == before) << "refused: nothing changed";

    for (const auto& [first, last] : {std::pair<int32_t, int32_t>{0, 1}, {4, kFrames - 1}}) {
        FakeWindow rest = InPlace(first, last);
        rest.Run();
        EXPECT_EQ(rest.message, kNormalEnd);
    }
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
}

#ifndef _WIN32
// The guard holds whatever the start decided: a frame that is a link to
// this pair's average is no plain file of the ledger's size to the start,
// which runs without a question; the job reads its bytes and leaves it.
TEST_F(JobRecordTest, TheGuardLeavesAFrameHoldingItsAverage) {
    WriteFileBytes(Folder("a") + "kept.bmp", averaged[1]);
    fs::remove(Path("a", 1));
    fs::create_symlink("kept.bmp", Path("a", 1));
    PutLedger(Folder("a"), Folder("b"), Averages(1, 1));

    FakeWindow run = InPlace(0, 2);
    run.Run();
    EXPECT_EQ(run.message, kNormalEnd);
    EXPECT_TRUE(run.confirmations.empty());
    EXPECT_EQ(run.Field(TJobField::Edit3), "3") << "the frame left in place counts";
    EXPECT_TRUE(fs::is_symlink(Path("a", 1))) << "not replaced";
    for (int n = 0; n <= 2; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
}
#endif

// Two runs in place into one folder at once: the second waits for the
// first (held in its first group) and then finds its frames averaged.
TEST_F(JobRecordTest, TwoRunsInPlaceAtOnceAverageEachFrameOnce) {
    FakeWindow first = InPlace(0, kFrames - 1);
    FakeWindow second = InPlace(0, kFrames - 1);
    std::unique_ptr<RNormal> secondJob;
    RunJob(first, [&](RNormal&) {
        if (secondJob) return;
        // The first is held in its first count while the second starts and
        // serves its calls here, up to its notice that it waits.
        secondJob = MakeThread<RNormal>(second, false);
        for (int i = 0; i < 2000 && second.notices.empty(); ++i) {
            if (!CheckSynchronize()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_EQ(first.message, kNormalEnd);
    ASSERT_TRUE(secondJob);
    secondJob->WaitFor();
    ASSERT_EQ(second.notices.size(), 1u);
    EXPECT_EQ(second.notices[0], "waiting for another run in place in " + Folder("a") + " to end");
    ASSERT_EQ(second.confirmations.size(), 1u) << "every frame averaged by the first: asked";
    EXPECT_EQ(second.endedWith, "Retry");
    for (int n = 0; n < kFrames; ++n) EXPECT_EQ(ReadFileBytes(Path("a", n)), averaged[n]) << n;
}

// Two parts of a range into one folder of its own at once: the second runs
// whole while the first is held in its first count (neither waits for the
// other), each keeps its own journal where it fails, each resumes its own
// part by it, and once both are done only the frames are left.
TEST_F(JobRecordTest, PartsIntoOneFolderOfItsOwnKeepAndResumeTheirOwnJournals) {
    const std::vector<uint8_t> kept1 = ReadFileBytes(Path("b", 1)), kept4 = ReadFileBytes(Path("b", 4));
    fs::remove(Path("b", 1));
    fs::remove(Path("b", 4));
    FakeWindow first(dir / "a", dir / "b", dir / "out", "0", "2");
    FakeWindow second(dir / "a", dir / "b", dir / "out", "3", "5");
    bool ranBeside = false;
    RunJob(first, [&](RNormal&) {
        if (ranBeside) return;
        ranBeside = true;
        RunJob(second, [](RNormal&) {});
    });
    ASSERT_TRUE(ranBeside);
    EXPECT_EQ(first.message, "エラー\n元２のファイルが開けません");
    EXPECT_EQ(second.message, "エラー\n元２のファイルが開けません");
    EXPECT_EQ(Names(dir / "out"), (std::set<std::string>{FrameFileName(0), FrameFileName(3), PartLedgerName(2),
                                                         PartLedgerName(5)}));

    const FrameNaming naming = FrameNaming::Default(FrameFormat::Bmp);
    const LedgerSources sources{{Folder("a"), Folder("b")}, {naming, naming}, {}, 0};
    const auto resumes = [&] {
        std::vector<std::string> notices;
        std::vector<std::pair<int32_t, int32_t>> found;
        for (const RecordedPart& part : RecordedParts(Folder("out"), sources, naming,
                                                      RunRecords(dir / "a", dir / "b", dir / "out"), notices))
            found.emplace_back(part.last, part.resume);
        return found;
    };
    EXPECT_EQ(resumes(), (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {5, 4}}));

    WriteFileBytes(Path("b", 1), kept1);
    WriteFileBytes(Path("b", 4), kept4);
    FakeWindow resumedFirst(dir / "a", dir / "b", dir / "out", "1", "2");
    resumedFirst.Run();
    EXPECT_EQ(resumedFirst.message, kNormalEnd);
    EXPECT_EQ(resumes(), (std::vector<std::pair<int32_t, int32_t>>{{5, 4}})) << "the first part's journal went";
    FakeWindow resumedSecond(dir / "a", dir / "b", dir / "out", "4", "5");
    resumedSecond.Run();
    EXPECT_EQ(resumedSecond.message, kNormalEnd);
    std::set<std::string> frames;
    for (int n = 0; n < kFrames; ++n) {
        frames.insert(FrameFileName(n));
        EXPECT_EQ(ReadFileBytes(Path("out", n)), averaged[n]) << n;
    }
    EXPECT_EQ(Names(dir / "out"), frames) << "nothing but the frames once every part is done";
}

}  // namespace
