// The job end to end on real folders, with a fake window standing in for
// the real one: its checks, messages, outputs and progress.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <chrono>
#include <thread>

#include "core/Averaging.h"
#include "core/PathText.h"
#include "framework/BitmapStream.h"
#include "framework/TBitmap.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/FakeWindow.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

const std::string kSep(1, platform::kPathSeparator);
const char kNormalEnd[] = "正常終了";

// Source folders "a" and "b" and destination "out" inside a fresh folder.
class JobTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "a");
        fs::create_directory(dir / "b");
        fs::create_directory(dir / "out");
    }

    void PutFrame(const std::string& folder, int32_t number, const BmpLayout& layout) {
        WriteFileBytes(dir / (folder + kSep + FrameFileName(number)), BuildBmp(layout));
    }

    std::vector<uint8_t> Output(int32_t number) {
        return ReadFileBytes(dir / ("out" + kSep + FrameFileName(number)));
    }

    bool OutputExists(int32_t number) { return fs::exists(dir / ("out" + kSep + FrameFileName(number))); }

    FakeWindow Window(const std::string& first, const std::string& last) {
        return FakeWindow(dir / "a", dir / "b", dir / "out", first, last);
    }

    TempDir dir;
};

BmpLayout Frame(int32_t width, int32_t height, uint8_t fill) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.pixels.assign(RowStride(width, 24) * static_cast<size_t>(std::abs(height)), fill);
    return layout;
}

TEST_F(JobTest, AveragesEveryFrameIntoTheReferenceLayout) {
    // Width 1: every row has one padding byte that must come from the reference.
    BmpLayout reference = Frame(1, 2, 0);
    reference.pixels = {10, 20, 30, 0xEE, 40, 50, 60, 0xDD};
    reference.xPelsPerMeter = 1234;
    PutFrame("a", 5, reference);
    PutFrame("b", 5, Frame(1, 2, 100));
    BmpLayout later = Frame(1, 2, 255);
    later.xPelsPerMeter = 9999;  // later frames' headers play no part
    later.pixels[3] = later.pixels[7] = 0x11;
    PutFrame("a", 6, later);
    BmpLayout other = Frame(1, 2, 254);
    PutFrame("b", 6, other);

    FakeWindow window = Window("5", "6");
    window.Run();

    EXPECT_EQ(window.endedWith, "NomalFinish");
    EXPECT_EQ(window.message, kNormalEnd);
    EXPECT_EQ(window.Field(TJobField::Edit3), "7");
    BmpLayout expected5 = reference;
    expected5.pixels = {55, 60, 65, 0xEE, 70, 75, 80, 0xDD};
    EXPECT_EQ(Output(5), BuildBmp(expected5));
    BmpLayout expected6 = reference;
    expected6.pixels = {254, 254, 254, 0xEE, 254, 254, 254, 0xDD};
    EXPECT_EQ(Output(6), BuildBmp(expected6));
}

TEST_F(JobTest, TalksToTheWindowInItsOrder) {
    PutFrame("a", 0, Frame(2, 2, 1));
    PutFrame("b", 0, Frame(2, 2, 3));
    fs::remove(dir / "out");
    FakeWindow window = Window("00000000", "00000000");
    window.answerYes = true;
    window.Run();

    const std::vector<std::string> expected = {
        "read Edit1", "read Edit5", "read Edit2", "ask", "read Edit3", "read Edit4",
        "read Edit3",                                           // the first frame's name
        "read Edit3", "set Edit3 1", "NomalFinish"};
    EXPECT_EQ(window.log, expected);
    EXPECT_EQ(window.questions, std::vector<std::string>{"先ディレクトリが有りません\n作成しますか？"});
    EXPECT_TRUE(OutputExists(0));
    EXPECT_EQ(window.Field(TJobField::Edit3), "1") << "progress is plain decimal";
}

TEST_F(JobTest, RejectsInputsInStepOrder) {
    const std::string a = dir / "a", b = dir / "b", out = dir / "out", none = dir / "none";
    struct Case {
        const char* label;
        std::string source1, source2, destination, first, last;
        bool answerYes;
        const char* message;
    };
    const Case cases[] = {
        {"empty field", "", b, out, "0", "0", false, "エラー\nルートディレクトリは使用できません"},
        {"three bytes", a, b, "abc", "0", "0", false, "エラー\nルートディレクトリは使用できません"},
        {"three bytes after the separator goes", a, "abc" + kSep, out, "0", "0", false,
         "エラー\nルートディレクトリは使用できません"},
        {"short destination wins over a missing source", none, b, "ab", "0", "0", false,
         "エラー\nルートディレクトリは使用できません"},
        {"source 1 missing", none, none, out, "0", "0", false, "エラー\n元１のディレクトリが見つかりません"},
        {"source 2 missing", a, none, out, "0", "0", false, "エラー\n元２のディレクトリが見つかりません"},
        {"second separator stays", a + kSep + kSep, b, out, "0", "0", false,
         "エラー\n元１のディレクトリが見つかりません"},
        {"destination missing, answer No", a, b, none, "bad", "0", false, "エラー\n先ディレクトリが有りません"},
        {"destination parent missing", a, b, none + kSep + "sub", "0", "0", true,
         "エラー\nディレクトリが作成出来ません"},
        {"created, then a bad number", a, b, none, "7 ", "0", true,
         "エラー\nファイル名は８桁の数字を指定してください"},
        {"negative last", a, b, out, "0", "-1", false, "エラー\nファイル名は８桁の数字を指定してください"},
        {"last too large", a, b, out, "0", "2147483648", false, "エラー\nファイル名は８桁の数字を指定してください"},
        {"hex above the range", a, b, out, "$80000000", "0", false, "エラー\nファイル名は８桁の数字を指定してください"},
    };
    for (const Case& c : cases) {
        FakeWindow window(c.source1, c.source2, c.destination, c.first, c.last);
        window.answerYes = c.answerYes;
        window.Run();
        EXPECT_EQ(window.endedWith, "Retry") << c.label;
        EXPECT_EQ(window.ends, 1) << c.label;
        EXPECT_EQ(window.message, c.message) << c.label;
        EXPECT_EQ(window.Field(TJobField::Edit3), c.first) << c.label << ": fields are never written back";
    }
    EXPECT_TRUE(fs::is_directory(dir / "none")) << "a folder created before a rejection stays";
    EXPECT_FALSE(fs::exists(dir / ("none" + kSep + "sub")));
}

TEST_F(JobTest, NoMeansNothingCreatedAndNumbersUnread) {
    FakeWindow window(dir / "a", dir / "b", dir / "new", "bad", "bad");
    window.Run();
    EXPECT_EQ(window.message, "エラー\n先ディレクトリが有りません");
    EXPECT_FALSE(fs::exists(dir / "new"));
    EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "read Edit3"), 0);
}

TEST_F(JobTest, FolderTestAcceptsWhatTheDirectorySearchWould) {
    PutFrame("a", 0, Frame(1, 1, 0));
    PutFrame("b", 0, Frame(1, 1, 0));
    fs::create_directory(dir / ".hidden");
    WriteFileBytes(dir / "plainfile", {1});
    struct Case {
        const char* label;
        std::string source1;
        const char* message;
    };
    const Case cases[] = {
        {"wildcard matching a folder", dir / "?", "エラー\n元１のファイルが開けません"},
        {"hidden folder", dir / ".hidden", "エラー\n元１のファイルが開けません"},
        {"plain file named like a folder", dir / "plainfile", "エラー\n元１のファイルが開けません"},
        {"trailing separator removed", dir / ("a" + kSep), kNormalEnd},
    };
    for (const Case& c : cases) {
        FakeWindow window(c.source1, dir / "b", dir / "out");
        window.Run();
        EXPECT_EQ(window.endedWith, "NomalFinish") << c.label;
        EXPECT_EQ(window.message, c.message) << c.label;
    }
}

TEST_F(JobTest, FirstFailingFrameStepEndsTheRun) {
    for (int n = 0; n < 3; ++n) {
        PutFrame("a", n, Frame(2, 2, 10));
        PutFrame("b", n, Frame(2, 2, 20));
    }
    BmpLayout eightBit = Frame(2, 2, 0);
    eightBit.bitCount = 8;
    eightBit.colorCount = 2;
    eightBit.pixels.assign(8, 0);
    struct Case {
        const char* label;
        std::string folder;
        std::vector<uint8_t> frame2;
        bool missing;  // frame 2 removed instead
        const char* message;
    };
    const Case cases[] = {
        {"source 2 missing", "b", {}, true, "エラー\n元２のファイルが開けません"},
        {"source 1 not a bitmap", "a", {'J', 'F', 'I', 'F'}, false, "エラー\n元１のファイルが開けません"},
        {"source 1 empty file", "a", {}, false, "エラー\nファイル元１が24bit色ではありません"},
        {"source 2 eight bits", "b", BuildBmp(eightBit), false, "エラー\nファイル元２が24bit色ではありません"},
        {"height and width differ", "b", BuildBmp(Frame(3, 3, 0)), false, "エラー\n画像の高さが違います"},
        {"width differs", "a", BuildBmp(Frame(3, 2, 0)), false, "エラー\n画像の幅が違います"},
        {"height differs", "b", BuildBmp(Frame(2, 3, 0)), false,
         "エラー\n画像の高さが違います"},
    };
    for (const Case& c : cases) {
        const std::string path = dir / (c.folder + kSep + FrameFileName(2));
        const std::vector<uint8_t> original = ReadFileBytes(path);
        if (c.missing) fs::remove(path);
        else WriteFileBytes(path, c.frame2);
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");

        FakeWindow window = Window("0", "2");
        window.Run();
        EXPECT_EQ(window.endedWith, "NomalFinish") << c.label;
        EXPECT_EQ(window.message, c.message) << c.label;
        EXPECT_EQ(window.Field(TJobField::Edit3), "2") << c.label << ": a failed frame is not counted";
        EXPECT_TRUE(OutputExists(0) && OutputExists(1)) << c.label;
        EXPECT_FALSE(OutputExists(2)) << c.label;
        WriteFileBytes(path, original);
    }
}

TEST_F(JobTest, UnwritableDestinationFailsTheSave) {
    PutFrame("a", 0, Frame(1, 1, 0));
    PutFrame("b", 0, Frame(1, 1, 0));
    fs::create_directory(dir / ("out" + kSep + "00000000.bmp"));
    FakeWindow window = Window("0", "0");
    window.Run();
    EXPECT_EQ(window.message, "エラー\nファイルが書き込めません");
    EXPECT_EQ(window.Field(TJobField::Edit3), "0");
    EXPECT_TRUE(fs::is_directory(dir / ("out" + kSep + "00000000.bmp")));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1)
        << "no temporary file is left behind";
}

TEST_F(JobTest, RangeEdges) {
    struct Case {
        const char* label;
        std::string first, last;
        bool referencePresent;
        const char* message;
        std::string edit3After;
        int outputs;
    };
    const Case cases[] = {
        {"first above last", "3", "2", true, kNormalEnd, "3", 0},
        {"first above last, reference missing", "4", "2", false, "エラー\n元１のファイルが開けません", "4", 0},
        {"single frame", "3", "3", true, kNormalEnd, "4", 1},
        {"nine digits", "123456789", "123456789", true, kNormalEnd, "123456790", 1},
        {"largest frame ends without wrapping", "2147483647", "2147483647", true, kNormalEnd, "2147483648", 1},
    };
    for (const Case& c : cases) {
        int32_t first = StrToIntDef(c.first, -1);
        if (c.referencePresent) PutFrame("a", first, Frame(1, 1, 0));
        PutFrame("b", first, Frame(1, 1, 0));
        FakeWindow window = Window(c.first, c.last);
        window.Run();
        EXPECT_EQ(window.message, c.message) << c.label;
        EXPECT_EQ(window.Field(TJobField::Edit3), c.edit3After) << c.label;
        EXPECT_EQ(OutputExists(first), c.outputs == 1) << c.label;
    }
    EXPECT_TRUE(fs::exists(dir / ("out" + kSep + "123456789.bmp")));
    EXPECT_TRUE(fs::exists(dir / ("out" + kSep + "2147483647.bmp")));
}

// A stop answered while a group is being counted ends the run there: the
// field holds the next frame not in place, every frame below it is in place,
// nothing above it is, not even a temporary of a frame written ahead; and a
// run started from the field finishes the range. 40 frames, and far fewer
// written ahead, so the first count leaves frames to do.
TEST_F(JobTest, StopTakesEffectBetweenFramesAndResumes) {
    for (int n = 0; n < 40; ++n) {
        PutFrame("a", n, Frame(2, 1, static_cast<uint8_t>(n)));
        PutFrame("b", n, Frame(2, 1, 2));
    }
    for (const int32_t jobs : {1, 3}) {
        SCOPED_TRACE(std::to_string(jobs) + " frames worked on at once");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        FakeWindow window = Window("0", "39");
        RNormal* job = nullptr;
        window.onFirstNumberSet = [&] { job->Terminate(); };
        auto running = MakeThread<RNormal>(window, false, jobs);
        job = running.get();
        running->WaitFor();
        EXPECT_EQ(window.message, kNormalEnd);
        const int32_t next = std::stoi(window.Field(TJobField::Edit3));
        ASSERT_GT(next, 0);
        ASSERT_LT(next, 40);
        std::set<std::string> inPlace;
        for (int32_t n = 0; n < next; ++n) inPlace.insert(FrameFileName(n));
        EXPECT_EQ(Outputs(dir / "out"), inPlace);

        FakeWindow resumed = Window(window.Field(TJobField::Edit3), "39");
        resumed.Run();
        EXPECT_EQ(resumed.message, kNormalEnd);
        EXPECT_EQ(resumed.Field(TJobField::Edit3), "40");
        // Headers and the six pixel bytes; the row padding comes from each run's reference.
        const auto pixels = [](std::vector<uint8_t> bytes) { return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 60); };
        for (int32_t n = 0; n < 40; ++n)
            EXPECT_EQ(pixels(Output(n)), pixels(BuildBmp(Frame(2, 1, static_cast<uint8_t>((n + 2) / 2))))) << n;
    }
}

// A stop that lands while the last frames are being counted leaves no frame
// to continue with: the job says that its range is done, so that the window
// ends as a finished run does, never in Ready with a number past the last.
// A stop at an earlier count leaves the rest of the range to do.
TEST_F(JobTest, StopAtTheLastCountEndsAsTheRangesEnd) {
    for (int n = 0; n < 6; ++n) {
        PutFrame("a", n, Frame(2, 1, static_cast<uint8_t>(n)));
        PutFrame("b", n, Frame(2, 1, 2));
    }
    for (const int32_t stopAtCount : {1, 6}) {
        SCOPED_TRACE("stop at the count that reaches " + std::to_string(stopAtCount) + " or beyond");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        FakeWindow window = Window("0", "5");
        RNormal* job = nullptr;
        window.onFirstNumberSet = [&] {
            if (std::stoi(window.Field(TJobField::Edit3)) >= stopAtCount) job->Terminate();
        };
        auto running = MakeThread<RNormal>(window, false, 2);
        job = running.get();
        running->WaitFor();
        EXPECT_EQ(window.message, kNormalEnd);
        const int32_t next = std::stoi(window.Field(TJobField::Edit3));
        ASSERT_GE(next, stopAtCount);
        EXPECT_EQ(running->RangeDone(), next == 6) << next;
        std::set<std::string> inPlace;
        for (int32_t n = 0; n < next; ++n) inPlace.insert(FrameFileName(n));
        EXPECT_EQ(Outputs(dir / "out"), inPlace);
    }
}

TEST_F(JobTest, HeldJobMakesNoProgressUntilReleased) {
    for (int n = 0; n < 40; ++n) {
        PutFrame("a", n, Frame(2, 1, 0));
        PutFrame("b", n, Frame(2, 1, 2));
    }
    FakeWindow window = Window("0", "39");
    RNormal* job = nullptr;
    std::string shown;
    window.onFirstNumberSet = [&] {
        if (!shown.empty()) return;
        shown = window.Field(TJobField::Edit3);
        job->Hold();  // as the stop question does, right after the first count
    };
    auto running = MakeThread<RNormal>(window, false);
    job = running.get();
    while (shown.empty()) CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    CheckSynchronize();  // a call handed over during the hold must wait
    EXPECT_EQ(window.Field(TJobField::Edit3), shown);
    EXPECT_LT(std::stoi(shown), 40);  // not ASSERT: the held job must still be released
    EXPECT_FALSE(OutputExists(std::stoi(shown)));
    job->Release();
    running->WaitFor();
    EXPECT_EQ(window.Field(TJobField::Edit3), "40");
    EXPECT_EQ(window.message, kNormalEnd);
}

// The stop question holds every commit and every count: while it is open
// no frame goes in place, whatever has been written ahead; answered with
// 中止(A), at most the lowest frame not yet counted is still put in place,
// and everything written ahead goes with its temporary.
TEST_F(JobTest, HoldThenStopWithFramesWrittenAhead) {
    for (int n = 0; n < 40; ++n) {
        PutFrame("a", n, Frame(3, 2, static_cast<uint8_t>(n)));
        PutFrame("b", n, Frame(3, 2, 100));
    }
    for (const int32_t jobs : {1, 3, 4}) {
        SCOPED_TRACE(std::to_string(jobs) + " frames worked on at once");
        fs::remove_all(dir / "out");
        fs::create_directory(dir / "out");
        FakeWindow window = Window("0", "39");
        RNormal* job = nullptr;
        std::set<std::string> beforeHold, afterHold;
        std::string shownAtHold;
        bool asked = false;
        const auto frames = [&] {
            std::set<std::string> names;
            for (const std::string& name : Names(dir / "out"))
                if (name.size() == 12 && name[0] != '~') names.insert(name);
            return names;
        };
        std::thread question;  // the user, who reads the question before answering
        window.onFirstNumberSet = [&] {
            if (asked) return;
            asked = true;
            shownAtHold = window.Field(TJobField::Edit3);
            job->Hold();  // as the stop question does, then answered with 中止(A)
            beforeHold = frames();
            question = std::thread([&] {
                // Meanwhile the job goes on to its next commit, the workers to their next step.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                afterHold = frames();
                job->Terminate();
                job->Release();
            });
        };
        auto running = MakeThread<RNormal>(window, false, jobs);
        job = running.get();
        running->WaitFor();
        question.join();
        EXPECT_EQ(window.message, kNormalEnd);
        EXPECT_EQ(beforeHold, afterHold) << "a frame went in place during the hold";
        // The lowest frame not counted may still have gone in place, no other.
        const int32_t shown = std::stoi(shownAtHold), next = std::stoi(window.Field(TJobField::Edit3));
        EXPECT_TRUE(next == shown || next == shown + 1) << shown << " then " << next;
        std::set<std::string> counted;
        for (int32_t n = 0; n < next; ++n) counted.insert(FrameFileName(n));
        EXPECT_EQ(Outputs(dir / "out"), counted) << "frames written ahead and their temporaries are gone";
    }
}

// A kill or a power cut leaves temporaries of frames written ahead; the
// next run into the folder removes them and says how many.
TEST_F(JobTest, RunRemovesTheTemporariesAnEarlierRunLeft) {
    PutFrame("a", 0, Frame(2, 1, 0));
    PutFrame("b", 0, Frame(2, 1, 2));
    for (const char* name : {"~zf0k2v1.tmp", "~zfab123.tmp"}) WriteFileBytes(dir / ("out" + kSep + name), {1, 2});
    WriteFileBytes(dir / ("out" + kSep + "~notours.tmp"), {1});
    FakeWindow window = Window("0", "0");
    window.Run();
    EXPECT_EQ(window.message, kNormalEnd);
    EXPECT_EQ(Names(dir / "out"), (std::set<std::string>{"00000000.bmp", "~notours.tmp"}));
    ASSERT_EQ(window.notices.size(), 1u);
    EXPECT_NE(window.notices[0].find("removed 2 temporary files"), std::string::npos) << window.notices[0];
}

TEST_F(JobTest, DestinationEqualToSourceReplacesEachFrameAfterReadingIt) {
    for (int n = 0; n < 3; ++n) {
        PutFrame("a", n, Frame(1, 1, static_cast<uint8_t>(10 * (n + 1))));
        PutFrame("b", n, Frame(1, 1, 0));
    }
    FakeWindow window(dir / "a", dir / "b", dir / "a", "0", "2");
    window.Run();
    EXPECT_EQ(window.message, kNormalEnd);
    for (int n = 0; n < 3; ++n) {
        std::vector<uint8_t> saved = ReadFileBytes(dir / ("a" + kSep + FrameFileName(n)));
        EXPECT_EQ(saved[Le32(saved, 10)], 5 * (n + 1)) << "frame " << n;
    }
}

TEST_F(JobTest, TopDownReferenceMatchesBottomUpFramesRowByRow) {
    BmpLayout topDown = Frame(1, -2, 0);  // stored row 0 is the top
    topDown.pixels = {1, 1, 1, 0, 2, 2, 2, 0};
    PutFrame("a", 0, topDown);
    PutFrame("b", 0, topDown);
    BmpLayout bottomUp = Frame(1, 2, 0);  // stored row 0 is the bottom
    bottomUp.pixels = {200, 200, 200, 0, 100, 100, 100, 0};
    PutFrame("a", 1, bottomUp);
    BmpLayout topDown2 = topDown;
    topDown2.pixels = {50, 50, 50, 0, 60, 60, 60, 0};
    PutFrame("b", 1, topDown2);

    FakeWindow window = Window("0", "1");
    window.Run();
    ASSERT_EQ(window.message, kNormalEnd);
    BmpLayout expected = topDown;
    expected.pixels = {75, 75, 75, 0, 130, 130, 130, 0};
    EXPECT_EQ(Output(1), BuildBmp(expected));
}

// One frame as the job made it before it streamed its sources, with
// whole-image loads: its completion message and, when it saved, the bytes.
struct FrameOutcome {
    std::string message;
    std::vector<uint8_t> saved;
};

bool Loads(TBitmap& image, const std::string& path) {
    try {
        image.LoadFromFile(path);
        return true;
    } catch (const EBitmapError&) {
        return false;
    }
}

FrameOutcome WholeImageFrame(const std::string& reference, const std::string& source1, const std::string& source2) {
    TBitmap ref, a, b;
    ref.LoadFromFile(reference);
    if (!Loads(a, source1)) return {"エラー\n元１のファイルが開けません", {}};
    if (a.PixelFormat() != pf24bit || ref.PixelFormat() != pf24bit) return {"エラー\nファイル元１が24bit色ではありません", {}};
    if (!Loads(b, source2)) return {"エラー\n元２のファイルが開けません", {}};
    if (b.PixelFormat() != pf24bit) return {"エラー\nファイル元２が24bit色ではありません", {}};
    if (a.Height() != ref.Height() || b.Height() != ref.Height()) return {"エラー\n画像の高さが違います", {}};
    if (a.Width() != ref.Width() || b.Width() != ref.Width()) return {"エラー\n画像の幅が違います", {}};
    for (int32_t row = 0; row < ref.Height(); ++row)
        AverageBytes(ref.ScanLine(row), a.ScanLine(row), b.ScanLine(row), size_t(ref.Width()) * 3);
    return {kNormalEnd, ref.SaveToBytes()};
}

// Frame 0 passes (its reference in "a", partner in "b"); frame 1 is the
// pair under test. Its outcome must be the whole-image one.
void ExpectFrameAsWithWholeImages(const std::vector<uint8_t>& reference, const std::vector<uint8_t>& partner,
                                  const std::vector<uint8_t>& source1, const std::vector<uint8_t>& source2) {
    TempDir dir;
    for (const char* folder : {"a", "b", "out"}) fs::create_directory(dir / folder);
    auto frame = [&](const char* folder, int32_t n) { return dir / (folder + kSep + FrameFileName(n)); };
    WriteFileBytes(frame("a", 0), reference);
    WriteFileBytes(frame("b", 0), partner);
    WriteFileBytes(frame("a", 1), source1);
    WriteFileBytes(frame("b", 1), source2);
    const FrameOutcome expected = WholeImageFrame(frame("a", 0), frame("a", 1), frame("b", 1));

    FakeWindow window(dir / "a", dir / "b", dir / "out", "0", "1");
    window.Run();
    EXPECT_EQ(window.message, expected.message);
    EXPECT_EQ(window.Field(TJobField::Edit3), expected.saved.empty() ? "1" : "2");
    if (expected.saved.empty()) EXPECT_FALSE(fs::exists(frame("out", 1))) << "nothing saved";
    else EXPECT_EQ(ReadFileBytes(frame("out", 1)), expected.saved);
}

BmpLayout Patterned(int32_t width, int32_t height, int seed, uint32_t headerSize = 40, uint32_t colorCount = 0) {
    BmpLayout layout = Frame(width, height, 0);
    layout.headerSize = headerSize;
    layout.colorCount = colorCount;
    for (size_t i = 0; i < layout.pixels.size(); ++i)
        layout.pixels[i] = static_cast<uint8_t>((i * 7 + size_t(seed) * 31 + i / 253) & 0xFF);
    return layout;
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// The sources are read in pieces of rows, or of a row where a row is
// longer than a piece; every row order, header kind and short file must
// still give the bytes that whole images gave.
TEST(JobFrames, StreamedSourcesGiveTheWholeImageResult) {
    // 7011 bytes a row, stride 7012: 74 rows a piece, so 100 rows take two.
    const auto bytes = [](const BmpLayout& layout) { return BuildBmp(layout); };
    const int32_t width = 2337, height = 100;
    const std::vector<uint8_t> reference = bytes(Patterned(width, height, 0));
    const std::vector<uint8_t> partner = bytes(Patterned(width, height, 9));
    const size_t headers = 54, stride = 7012;
    // 7002 bytes a row, no padding: rows in the same order lie end to end in all three.
    const int32_t even = 2334;
    // A row longer than a piece.
    const int32_t wide = static_cast<int32_t>(BitmapStream::kPieceBytes / 3 + 1000);
    const size_t wideRow = size_t(wide) * 3;
    const std::vector<uint8_t> wideReference = bytes(Patterned(wide, -3, 0));
    const std::vector<uint8_t> widePartner = bytes(Patterned(wide, 3, 9));
    struct Case {
        const char* name;
        std::vector<uint8_t> reference, partner, source1, source2;
    } cases[] = {
        {"bottom-up pair", reference, partner, bytes(Patterned(width, height, 1)), bytes(Patterned(width, height, 2))},
        {"source 2 top-down", reference, partner, bytes(Patterned(width, height, 1)), bytes(Patterned(width, -height, 2))},
        {"source 1 top-down, source 2 OS/2", reference, partner, bytes(Patterned(width, -height, 1)),
         bytes(Patterned(width, height, 2, 12))},
        {"source 1 with a 124-byte header and a colour table", reference, partner,
         bytes(Patterned(width, height, 1, 124, 5)), bytes(Patterned(width, height, 2))},
        {"source 1 cut inside a row, its top rows missing", reference, partner,
         Cut(bytes(Patterned(width, height, 1)), headers + 80 * stride + 1001), bytes(Patterned(width, height, 2))},
        {"source 2 top-down, cut inside the first piece", reference, partner, bytes(Patterned(width, height, 1)),
         Cut(bytes(Patterned(width, -height, 2)), headers + 30 * stride + 5)},
        {"source 2 without pixel data", reference, partner, bytes(Patterned(width, height, 1)),
         Cut(bytes(Patterned(width, height, 2)), headers)},
        {"unpadded rows, all bottom-up", bytes(Patterned(even, height, 0)), bytes(Patterned(even, height, 9)),
         bytes(Patterned(even, height, 1)), bytes(Patterned(even, height, 2))},
        {"unpadded rows, all top-down", bytes(Patterned(even, -height, 0)), bytes(Patterned(even, height, 9)),
         bytes(Patterned(even, -height, 1)), bytes(Patterned(even, -height, 2))},
        {"unpadded rows, source 2 top-down", bytes(Patterned(even, height, 0)), bytes(Patterned(even, height, 9)),
         bytes(Patterned(even, height, 1)), bytes(Patterned(even, -height, 2))},
        {"unpadded rows, reference top-down", bytes(Patterned(even, -height, 0)), bytes(Patterned(even, height, 9)),
         bytes(Patterned(even, height, 1)), bytes(Patterned(even, height, 2))},
        {"rows longer than a piece", wideReference, widePartner, bytes(Patterned(wide, 3, 1)),
         bytes(Patterned(wide, -3, 2))},
        {"rows longer than a piece, source 1 cut in its middle row", wideReference, widePartner,
         Cut(bytes(Patterned(wide, 3, 1)), headers + wideRow + BitmapStream::kPieceBytes + 7), bytes(Patterned(wide, 3, 2))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectFrameAsWithWholeImages(c.reference, c.partner, c.source1, c.source2);
    }
}

// Every file of the BMP Suite as source 1 and as source 2 beside 24-bit
// frames of its size: the same message, and the same bytes where it saves.
TEST(JobFrames, BmpSuiteFilesAsSourcesGiveTheWholeImageResult) {
    const fs::path suite = ZEFT_BMPSUITE_DIR;
    const std::vector<uint8_t> reference = ReadFileBytes((suite / "g" / "rgb24.bmp").string());
    const std::vector<uint8_t> partner = ReadFileBytes((suite / "q" / "rgb24largepal.bmp").string());
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(suite)) {
        if (entry.path().extension() != ".bmp") continue;
        ++files;
        const std::vector<uint8_t> file = ReadFileBytes(entry.path().string());
        SCOPED_TRACE(entry.path().string());
        {
            SCOPED_TRACE("as source 1");
            ExpectFrameAsWithWholeImages(reference, partner, file, partner);
        }
        {
            SCOPED_TRACE("as source 2");
            ExpectFrameAsWithWholeImages(reference, partner, partner, file);
        }
    }
    EXPECT_GT(files, 80);
}

}  // namespace
