// Drives the real ZEFT window from another process, as a user would: types
// into fields, clicks, answers its questions, and checks what it shows and
// what it writes.
#include <gtest/gtest.h>
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "GuiActions.h"
#include "ZeftProcess.h"
#include "ZeftWindow.h"
#include "core/PathText.h"
#include "RunRecords.h"
#include "core/RunRecordSearch.h"
#include "framework/ui/UiFont.h"
#include "framework/ui/WideText.h"
#include "support/FrameSequence.h"
#include "support/LedgerFiles.h"
#include "support/PngFiles.h"
#include "support/TempDir.h"

namespace {

const char kCreateQuestion[] = "先ディレクトリが有りません\n作成しますか？";
const char kStopQuestion[] = "　平均化中です...\n途中で中止しますか？";
const char kYes[] = "はい(&Y)";
const char kNo[] = "いいえ(&N)";
const char kAbort[] = "中止(&A)";
// Answers that are no button: both count as No.
const char kEscape[] = "Esc";
const char kCloseBox[] = "close box";

// Whether text, in the window's font at dpi, stands whole in a client area
// of this size: broken at word boundaries as a static control breaks it,
// or without, a line for each "\n", as the status line draws it.
::testing::AssertionResult ReadsWhole(const std::string& text, int dpi, SIZE area, bool wordBreak) {
    const UniqueFont font = CreateUiFont({"ＭＳ ゴシック", SHIFTJIS_CHARSET, -12}, dpi);
    HDC screen = GetDC(nullptr);
    HGDIOBJ old = SelectObject(screen, font.get());
    const std::wstring wide = Utf8ToWide(text);
    RECT needed{0, 0, area.cx, 0};
    DrawTextW(screen, wide.c_str(), static_cast<int>(wide.size()), &needed,
              DT_CALCRECT | DT_NOPREFIX | (wordBreak ? DT_WORDBREAK : 0));
    SelectObject(screen, old);
    ReleaseDC(nullptr, screen);
    if (needed.right <= area.cx && needed.bottom <= area.cy) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << '"' << text << "\" needs " << needed.right << "x" << needed.bottom
                                         << " pixels at " << dpi << " DPI, has " << area.cx << "x" << area.cy;
}

SIZE ClientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right, client.bottom};
}

// The question's text control holds its text whole, and the box holds the control.
::testing::AssertionResult QuestionReadsWhole(HWND box, HWND text, int dpi) {
    const RECT place = ClientRectIn(box, text);
    const SIZE client = ClientSize(box);
    if (place.left < 0 || place.top < 0 || place.right > client.cx || place.bottom > client.cy)
        return ::testing::AssertionFailure() << "the question's text stands outside its box";
    return ReadsWhole(Text(text), dpi, ClientSize(text), true);
}

// Answers the confirmation box, after checking what it offers.
void Answer(const ZeftProcess& zeft, const std::string& question, const std::vector<std::string>& offered,
            const std::string& answer) {
    HWND box = zeft.WaitForConfirmation();
    ASSERT_NE(box, nullptr) << "no confirmation box";
    HWND text = ChildWithText(box, L"Static", question);
    EXPECT_NE(text, nullptr) << "question text";
    if (text != nullptr) {
        EXPECT_TRUE(QuestionReadsWhole(box, text, zeft.LayoutDpi()));
    }
    for (const char* button : {kYes, kNo, kAbort}) {
        bool isOffered = std::find(offered.begin(), offered.end(), button) != offered.end();
        EXPECT_EQ(ChildWithText(box, L"Button", button) != nullptr, isOffered) << button;
    }
    if (answer == kEscape) {
        SetForegroundWindow(box);
        PressKey(VK_ESCAPE);
    } else if (answer == kCloseBox) {
        PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else {
        Click(ChildWithText(box, L"Button", answer));
    }
    EXPECT_TRUE(WaitUntil([box] { return !IsWindow(box); }));
}

// Two source folders with frames first..last, and the path of a destination
// not yet there; folder names are UTF-8.
struct Sources {
    TempDir temp;
    std::string one, two, out;

    Sources(int32_t first, int32_t last, const char* oneName = "src1", const char* twoName = "src2",
            const char* outName = "out")
        : one(temp / oneName), two(temp / twoName), out(temp / outName) {
        WriteSequence(one, 1, first, last);
        WriteSequence(two, 2, first, last);
    }
    std::vector<uint8_t> Output(int32_t number) const { return ReadFrame(out, number); }
    // Frames and any temporary left; the record a stopped run keeps aside.
    size_t OutputCount() const { return EntryCountBesideRecords(out); }
};

// Starts a long run and waits until it has saved a frame.
void StartLongRun(const ZeftProcess& zeft, const Sources& sources, int32_t frames) {
    std::filesystem::create_directory(Utf8Path(sources.out));
    FillFields(zeft, sources.one, sources.two, sources.out, "0", std::to_string(frames - 1));
    Click(Find(zeft, "Button3"));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(zeft, "Edit3") != "0"; })) << "the run did not advance";
}

// Selects a folder in the chooser as its owner's callback would, with
// BFFM_SETSELECTION and the path in the chooser's own process.
bool SelectInChooser(const ZeftProcess& zeft, HWND chooser, const std::wstring& path) {
    RemoteCopy remote(zeft.Process(), path.c_str(), (path.size() + 1) * sizeof(wchar_t));
    if (remote.Valid()) SendMessageW(chooser, BFFM_SETSELECTIONW, TRUE, remote.Address());
    return remote.Valid();
}

// Sets the screen's DPI for the programs started from now on (Wine reads
// LogPixels when a process starts), and 96 again at the end.
class ScreenDpi {
public:
    explicit ScreenDpi(DWORD dpi) { Set(dpi); }
    ~ScreenDpi() { Set(96); }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

private:
    static void Set(DWORD dpi) {
        RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi, sizeof dpi);
    }
};

// Within a pixel of a designed length scaled as the framework scales it.
::testing::AssertionResult Scaled(LONG actual, int designed, int dpi) {
    const int expected = MulDiv(designed, dpi, 96);
    if (std::abs(actual - expected) <= 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not " << designed << " scaled to " << dpi << " DPI ("
                                         << expected << ")";
}

// The designed window scaled to dpi: its client area and every control.
void ExpectScaledLayout(const ZeftProcess& zeft, int dpi) {
    RECT client{};
    GetClientRect(zeft.Window(), &client);
    EXPECT_TRUE(Scaled(client.right, 273, dpi));
    EXPECT_TRUE(Scaled(client.bottom, 222, dpi));
    for (const DesignedControl& designed : kControls) {
        SCOPED_TRACE(designed.name);
        HWND control = zeft.Control(designed.left, designed.top);
        ASSERT_NE(control, nullptr) << "nothing at the scaled place";
        RECT place = ClientRectIn(zeft.Window(), control);
        EXPECT_TRUE(Scaled(place.right - place.left, designed.width, dpi));
        EXPECT_TRUE(Scaled(place.bottom - place.top, designed.height, dpi));
        EXPECT_EQ(Text(control), designed.text);
    }
}

// Drops items on a control as Explorer does: the drop handle, a DROPFILES
// block with wide paths, lies in the program's own memory, and its point is
// in the form's client area.
void DropOn(const ZeftProcess& zeft, HWND control, const std::vector<std::string>& items) {
    const RECT place = ClientRectIn(zeft.Window(), control);
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.pt = {(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    header.fNC = FALSE;
    header.fWide = TRUE;
    std::wstring names;
    for (const std::string& item : items) names += Utf8Path(item).wstring() + L'\0';
    names += L'\0';
    std::vector<char> block(sizeof header + names.size() * sizeof(wchar_t));
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, names.data(), names.size() * sizeof(wchar_t));
    RemoteCopy drop(zeft.Process(), block.data(), block.size());
    ASSERT_TRUE(drop.Valid());
    SendMessageW(zeft.Window(), WM_DROPFILES, static_cast<WPARAM>(drop.Address()), 0);
}

constexpr int32_t kLongRun = 1500;  // frames enough that a run is still going when stopped

}  // namespace

TEST(MainWindow, StartsAsDesignedAndClosesAtOnceInReady) {
    ZeftProcess zeft;
    HWND window = zeft.Window();
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    EXPECT_EQ(outer.left, 238);
    EXPECT_EQ(outer.top, 134);
    EXPECT_EQ(client.right, 273);
    EXPECT_EQ(client.bottom, 222);
    LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX), WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0);

    for (const DesignedControl& designed : kControls) {
        SCOPED_TRACE(designed.name);
        HWND control = zeft.Control(designed.left, designed.top);
        ASSERT_NE(control, nullptr);
        wchar_t windowClass[32] = {};
        GetClassNameW(control, windowClass, 32);
        EXPECT_EQ(lstrcmpiW(windowClass, designed.windowClass), 0);
        RECT place = ClientRectIn(window, control);
        EXPECT_EQ(place.left, designed.left);
        EXPECT_EQ(place.top, designed.top);
        EXPECT_EQ(place.right - place.left, designed.width);
        EXPECT_EQ(place.bottom - place.top, designed.height);
        EXPECT_EQ(Text(control), designed.text);
        EXPECT_TRUE(IsWindowEnabled(control));
    }

    zeft.Close();
    EXPECT_EQ(zeft.WaitForExit(), 0);
}

TEST(MainWindow, TabVisitsTheControlsInDesignedOrder) {
    ZeftProcess zeft;
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(zeft.Window()) == Find(zeft, "Edit1"); })) << "Edit1 has no focus";
    for (const char* next : {"Button1", "Edit5", "Button2", "Edit3", "Edit4", "Edit2", "Button4", "Button3", "Edit1"}) {
        PressKey(VK_TAB);
        EXPECT_TRUE(WaitUntil([&] { return FocusOf(zeft.Window()) == Find(zeft, next); })) << next;
    }
    PressKey(VK_TAB, true);
    EXPECT_TRUE(WaitUntil([&] { return FocusOf(zeft.Window()) == Find(zeft, "Button3"); })) << "Shift-Tab";
}

TEST(MainWindow, RunCreatesTheDestinationOnYesAndEndsInDone) {
    Sources sources(1, 3);
    ZeftProcess zeft;
    FillFields(zeft, sources.one, sources.two, sources.out, "1", "3");
    Click(Find(zeft, "Button3"));
    Answer(zeft, kCreateQuestion, {kYes, kNo}, kYes);

    ASSERT_TRUE(WaitUntil([&] { return IsDone(zeft); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
    EXPECT_EQ(TextOf(zeft, "Edit3"), "4");
    EXPECT_TRUE(InputsEnabled(zeft, false));
    for (int32_t n = 1; n <= 3; ++n) EXPECT_EQ(sources.Output(n), AveragedFrame(1, n)) << n;
    EXPECT_EQ(sources.OutputCount(), 3u);

    zeft.Close();
    EXPECT_EQ(zeft.WaitForExit(), 0);
}

TEST(MainWindow, RejectedInputReturnsToReadyWithTheMessage) {
    Sources sources(0, 0);
    std::filesystem::create_directory(Utf8Path(sources.out));
    struct Row {
        const char* label;
        std::string one, out, first;
        const char* answer;  // to the job's question, or nullptr when none comes
        const char* message;
    };
    const Row rows[] = {
        // Neighbouring rows end with different messages, so a stale one cannot pass.
        {"source 1 missing", sources.temp / "none", sources.out, "0", nullptr,
         "エラー\n元１のディレクトリが見つかりません"},
        {"destination refused", sources.one, sources.temp / "new", "0", kNo, "エラー\n先ディレクトリが有りません"},
        // A name no folder has, outside the system's code page: it must match nothing else.
        {"missing folder named outside the code page", "C:\\한", sources.out, "0", nullptr,
         "エラー\n元１のディレクトリが見つかりません"},
        {"destination refused with Esc", sources.one, sources.temp / "new", "0", kEscape,
         "エラー\n先ディレクトリが有りません"},
        {"number with a trailing blank", sources.one, sources.out, "7 ", nullptr,
         "エラー\nファイル名は８桁の数字を指定してください"},
    };
    ZeftProcess zeft;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        FillFields(zeft, row.one, sources.two, row.out, row.first, "0");
        Click(Find(zeft, "Button3"));
        if (row.answer != nullptr) Answer(zeft, kCreateQuestion, {kYes, kNo}, row.answer);
        ASSERT_TRUE(WaitUntil([&] { return TextOf(zeft, "Label3") == row.message && IsReady(zeft); }))
            << TextOf(zeft, "Label3");
        EXPECT_EQ(TextOf(zeft, "Edit1"), row.one);
        EXPECT_EQ(TextOf(zeft, "Edit3"), row.first);
    }
    EXPECT_FALSE(std::filesystem::exists(sources.temp / "new"));
    EXPECT_EQ(sources.OutputCount(), 0u);
}

TEST(MainWindow, StopHoldsTheRunAbortEndsItBetweenFramesAndStartResumes) {
    Sources sources(0, kLongRun - 1);
    ZeftProcess zeft;
    StartLongRun(zeft, sources, kLongRun);

    // No: the question holds the run, and the run goes on after it.
    Click(Find(zeft, "Button3"));
    ASSERT_NE(zeft.WaitForConfirmation(), nullptr);
    std::string held = TextOf(zeft, "Edit3");
    Sleep(500);
    EXPECT_EQ(TextOf(zeft, "Edit3"), held) << "the run went on during the question";
    EXPECT_EQ(TextOf(zeft, "Label3"), "");
    Answer(zeft, kStopQuestion, {kNo, kAbort}, kNo);
    EXPECT_TRUE(WaitUntil([&] { return TextOf(zeft, "Edit3") != held; })) << "the run did not go on";

    // Abort: the frame in progress is finished, the window is Ready again.
    Click(Find(zeft, "Button3"));
    Answer(zeft, kStopQuestion, {kNo, kAbort}, kAbort);
    ASSERT_TRUE(WaitUntil([&] { return IsReady(zeft); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
    const int32_t next = std::stoi(TextOf(zeft, "Edit3"));
    ASSERT_GT(next, 0);
    ASSERT_LT(next, kLongRun) << "the run ended before it was stopped";
    EXPECT_EQ(sources.OutputCount(), static_cast<size_t>(next));
    EXPECT_EQ(sources.Output(next - 1), AveragedFrame(0, next - 1));

    // Start goes on from the next frame, with that frame as the reference.
    Click(Find(zeft, "Button3"));
    ASSERT_TRUE(WaitUntil([&] { return IsDone(zeft); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
    EXPECT_EQ(TextOf(zeft, "Edit3"), std::to_string(kLongRun));
    EXPECT_EQ(sources.OutputCount(), static_cast<size_t>(kLongRun));
    EXPECT_EQ(sources.Output(next), AveragedFrame(next, next));
    EXPECT_EQ(sources.Output(kLongRun - 1), AveragedFrame(next, kLongRun - 1));
}

TEST(MainWindow, ClosingDuringARunAsksAndAbortEndsTheProgram) {
    Sources sources(0, kLongRun - 1);
    ZeftProcess zeft;
    StartLongRun(zeft, sources, kLongRun);

    zeft.Close();
    Answer(zeft, kStopQuestion, {kNo, kAbort}, kCloseBox);
    std::string after = TextOf(zeft, "Edit3");
    EXPECT_TRUE(WaitUntil([&] { return TextOf(zeft, "Edit3") != after; })) << "the run did not go on";
    EXPECT_TRUE(IsWindow(zeft.Window()));

    zeft.Close();
    Answer(zeft, kStopQuestion, {kNo, kAbort}, kAbort);
    EXPECT_EQ(zeft.WaitForExit(), 0);
    // Every frame written is complete, and they run without a gap from the first.
    const size_t written = sources.OutputCount();
    ASSERT_GT(written, 0u);
    ASSERT_LT(written, static_cast<size_t>(kLongRun));
    const int32_t last = static_cast<int32_t>(written) - 1;
    EXPECT_EQ(sources.Output(last), AveragedFrame(0, last));
}

namespace {

// Frames written ahead of the count in a run of small frames, so at most
// the frames beyond the first-number field that a stop may still place:
// the window follows the flushes' latency, as deep as 64 frames where they
// are slow, whatever the cores.
size_t FramesAheadOfTheCount(int32_t frames) { return std::min<size_t>(64, static_cast<size_t>(frames)); }

// The frames in the destination are exactly 0 .. next - 1: what the count
// says, with no temporary of a frame written ahead beside them.
void ExpectFramesUpTo(const Sources& sources, int32_t next) {
    EXPECT_EQ(sources.OutputCount(), static_cast<size_t>(next));
    if (next > 0) {
        EXPECT_EQ(sources.Output(next - 1), AveragedFrame(0, next - 1));
    }
    EXPECT_TRUE(sources.Output(next).empty()) << "a frame beyond the count";
}

// Frames in place, without the temporaries of frames being written.
size_t FramesIn(const std::string& folder) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Utf8Path(folder)))
        if (entry.path().extension() == ".bmp") ++count;
    return count;
}

}  // namespace

// 中止(A) at points spread over a range that a group of frames could cover,
// with flushes slow enough that frames pile up ahead of the count (Wine's
// own, and in gui_test_slow_flush 10 ms more each). While the question is
// open nothing moves; afterwards at most the frames that were in flight
// are placed beyond the number the field showed, the field, the count and
// the files agree, and the field never shows a number past the last: a stop
// that let the last frame go in place ends as the range's end does, in
// Done. A stop by the close box ends the program the same way. Each stop
// depends on where the run stood, so there are several.
TEST(MainWindow, AbortPlacesOnlyTheFramesInFlightAndEndsAsTheRangeDoes) {
    constexpr int32_t kFrames = 160;  // well beyond the frames a stop may still place
    const size_t ahead = FramesAheadOfTheCount(kFrames);
    struct Stop {
        int32_t whenShown;  // the field's number at which the stop is asked, or the first beyond
        bool byClose;
    };
    const Stop stops[] = {{1, false}, {12, true}, {20, false}, {kFrames - 4, false}, {kFrames - 2, true},
                          {kFrames - 1, false}, {kFrames - 1, false}};
    for (const Stop& stop : stops) {
        SCOPED_TRACE(std::string(stop.byClose ? "close" : "中止") + " at " + std::to_string(stop.whenShown));
        Sources sources(0, kFrames - 1);
        std::filesystem::create_directory(Utf8Path(sources.out));
        ZeftProcess zeft;
        FillFields(zeft, sources.one, sources.two, sources.out, "0", std::to_string(kFrames - 1));
        Click(Find(zeft, "Button3"));
        ASSERT_TRUE(WaitUntil([&] { return std::stoi(TextOf(zeft, "Edit3")) >= stop.whenShown || IsDone(zeft); }));
        if (stop.byClose) zeft.Close();
        else Click(Find(zeft, "Button3"));
        // The run may have ended before the stop arrived: Done, with nothing to ask.
        ASSERT_TRUE(WaitUntil([&] { return zeft.AnyDialogOpen() || IsDone(zeft) || zeft.WaitForExit(0) != -1; }));
        if (zeft.AnyDialogOpen()) {
            const std::string shown = TextOf(zeft, "Edit3");
            const size_t present = FramesIn(sources.out);
            Sleep(300);
            EXPECT_EQ(TextOf(zeft, "Edit3"), shown) << "the count went on during the question";
            EXPECT_EQ(FramesIn(sources.out), present) << "frames went in place during the question";
            Answer(zeft, kStopQuestion, {kNo, kAbort}, kAbort);
            if (stop.byClose) {
                EXPECT_EQ(zeft.WaitForExit(), 0);
                const size_t placed = sources.OutputCount();
                EXPECT_LE(placed, std::stoul(shown) + ahead) << "frames beyond those in flight at the question";
                ExpectFramesUpTo(sources, static_cast<int32_t>(placed));
                continue;
            }
            ASSERT_TRUE(WaitUntil([&] { return IsReady(zeft) || IsDone(zeft); }));
            EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
            const int32_t next = std::stoi(TextOf(zeft, "Edit3"));
            EXPECT_LE(static_cast<size_t>(next), std::stoul(shown) + ahead)
                << "frames beyond those in flight at the question, from " << shown;
            ExpectFramesUpTo(sources, next);
            if (next < kFrames) {
                ASSERT_TRUE(IsReady(zeft)) << "Done with frames left";
                Click(Find(zeft, "Button3"));  // goes on from the field's number
                ASSERT_TRUE(WaitUntil([&] { return IsDone(zeft); }));
                EXPECT_EQ(sources.Output(kFrames - 1), AveragedFrame(next, kFrames - 1));
            }
        }
        if (stop.byClose) {  // the run had ended: a close in Done ends the program without a question
            EXPECT_EQ(zeft.WaitForExit(), 0);
            ExpectFramesUpTo(sources, kFrames);
            continue;
        }
        EXPECT_TRUE(IsDone(zeft)) << "the range is done: " << TextOf(zeft, "Button3") << ", " << TextOf(zeft, "Edit3");
        EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
        EXPECT_EQ(TextOf(zeft, "Edit3"), std::to_string(kFrames));
        EXPECT_EQ(sources.OutputCount(), static_cast<size_t>(kFrames));
        EXPECT_FALSE(zeft.AnyDialogOpen());
    }
}

// A close sent by another program (as Task Manager's End task does) while the
// job's own question is open must not start a stop inside it.
TEST(MainWindow, CloseWhileTheJobAsksIsRefused) {
    Sources sources(0, 0);
    ZeftProcess zeft;
    FillFields(zeft, sources.one, sources.two, sources.out, "0", "0");
    Click(Find(zeft, "Button3"));
    ASSERT_NE(zeft.WaitForConfirmation(), nullptr);
    zeft.Close();
    Sleep(500);
    Answer(zeft, kCreateQuestion, {kYes, kNo}, kNo);
    EXPECT_TRUE(WaitUntil([&] { return IsReady(zeft); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "エラー\n先ディレクトリが有りません");
    EXPECT_FALSE(zeft.AnyDialogOpen());
    EXPECT_EQ(zeft.WaitForExit(0), -1) << "the window closed";
}

TEST(MainWindow, BrowseButtonFillsOnlyItsFieldAndCancelChangesNothing) {
    ZeftProcess zeft;
    auto chooser = [&zeft] { return zeft.WaitForDialog([](const std::string& caption) { return caption != "確認"; }); };

    Click(Find(zeft, "Button2"));
    HWND dialog = chooser();
    ASSERT_NE(dialog, nullptr) << "no folder chooser";
    Click(GetDlgItem(dialog, IDCANCEL));
    ASSERT_TRUE(WaitUntil([dialog] { return !IsWindow(dialog); }));
    EXPECT_EQ(TextOf(zeft, "Edit5"), "C:\\002");

    SetText(Find(zeft, "Edit2"), "typed by the user");
    Click(Find(zeft, "Button4"));
    dialog = chooser();
    ASSERT_NE(dialog, nullptr) << "no folder chooser";
    Click(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitUntil([dialog] { return !IsWindow(dialog); }));
    // The chooser starts at the desktop, which is a folder of the file system.
    char desktop[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, FALSE));
    EXPECT_EQ(TextOf(zeft, "Edit2"), desktop);
    EXPECT_EQ(TextOf(zeft, "Edit1"), "C:\\001");
    EXPECT_EQ(TextOf(zeft, "Edit5"), "C:\\002");
}

// The program takes UTF-8 for its code page whatever the system's, so folder
// names that no one ANSI code page holds reach the job whole: the sources are
// found, the destination is created by its name, every frame lands in it.
TEST(MainWindow, RunsWithFolderNamesOutsideTheCodePage) {
    Sources sources(1, 2, "원본α", "元データ📁", "出力①");
    ZeftProcess zeft;
    // The trailing separator of a UTF-8 text is still one byte to strip.
    FillFields(zeft, sources.one, sources.two + "\\", sources.out, "1", "2");
    Click(Find(zeft, "Button3"));
    Answer(zeft, kCreateQuestion, {kYes, kNo}, kYes);

    ASSERT_TRUE(WaitUntil([&] { return IsDone(zeft); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
    for (int32_t n = 1; n <= 2; ++n) EXPECT_EQ(sources.Output(n), AveragedFrame(1, n)) << n;
    EXPECT_EQ(sources.OutputCount(), 2u);
}

// The chooser returns folders by their whole name: one no ANSI code page
// holds, and one whose path takes more bytes in UTF-8 than an ANSI path
// buffer of MAX_PATH holds, though far within the system's MAX_PATH
// characters. (Wine's chooser itself lists no name above 260 bytes.)
TEST(MainWindow, ChooserReturnsAFolderNamedOutsideTheCodePage) {
    std::string longName;
    for (int i = 0; i < 80; ++i) longName += "長";  // 240 bytes
    wchar_t desktop[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, desktop, CSIDL_DESKTOPDIRECTORY, TRUE));
    ZeftProcess zeft;
    for (const std::string& name : {longName, std::string("한α📁①元")}) {
        SCOPED_TRACE(name);
        const std::filesystem::path chosen = std::filesystem::path(desktop) / Utf8Path(name);
        std::filesystem::create_directory(chosen);
        struct Removal {
            std::filesystem::path path;
            ~Removal() { std::filesystem::remove(path); }
        } removal{chosen};

        Click(Find(zeft, "Button1"));
        HWND dialog = zeft.WaitForDialog([](const std::string& caption) { return caption != "確認"; });
        ASSERT_NE(dialog, nullptr) << "no folder chooser";
        ASSERT_TRUE(SelectInChooser(zeft, dialog, chosen.wstring()));
        Click(GetDlgItem(dialog, IDOK));
        ASSERT_TRUE(WaitUntil([dialog] { return !IsWindow(dialog); }));
        EXPECT_EQ(TextOf(zeft, "Edit1"), chosen.u8string());
    }
}

// On a screen of 144 or 192 DPI the window is the designed one scaled, at
// its designed screen position, and so is the question box.
TEST(MainWindow, ScalesToTheScreensDpi) {
    // Pixels as they are, not as a DPI-unaware program is shown them.
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    for (int dpi : {144, 192}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        ScreenDpi screen(dpi);
        Sources sources(0, 0);
        ZeftProcess zeft;
        zeft.SetLayoutDpi(dpi);
        RECT outer{};
        GetWindowRect(zeft.Window(), &outer);
        EXPECT_EQ(outer.left, 238);
        EXPECT_EQ(outer.top, 134);
        ExpectScaledLayout(zeft, dpi);

        FillFields(zeft, sources.one, sources.two, sources.out, "0", "0");
        Click(Find(zeft, "Button3"));
        HWND box = zeft.WaitForConfirmation();
        ASSERT_NE(box, nullptr);
        for (const char* caption : {kYes, kNo}) {
            RECT button{};
            GetWindowRect(ChildWithText(box, L"Button", caption), &button);
            EXPECT_TRUE(Scaled(button.right - button.left, 75, dpi)) << caption;
            EXPECT_TRUE(Scaled(button.bottom - button.top, 25, dpi)) << caption;
        }
        Answer(zeft, kCreateQuestion, {kYes, kNo}, kNo);
        ASSERT_TRUE(WaitUntil([&] { return IsReady(zeft); }));  // a close during the run would ask first
        zeft.Close();
        EXPECT_EQ(zeft.WaitForExit(), 0);
    }
}

// Moved to a monitor of another DPI, the window lays itself out for that DPI
// and takes the place the system suggests.
TEST(MainWindow, DpiChangeRescalesAndTakesTheSuggestedPlace) {
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    ZeftProcess zeft;
    const RECT suggested{300, 200, 300 + 420, 200 + 360};
    RemoteCopy remote(zeft.Process(), &suggested, sizeof suggested);
    ASSERT_TRUE(remote.Valid());
    SendMessageW(zeft.Window(), WM_DPICHANGED, MAKEWPARAM(144, 144), remote.Address());
    zeft.SetLayoutDpi(144);

    RECT outer{};
    GetWindowRect(zeft.Window(), &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    EXPECT_EQ(outer.right, suggested.right);
    EXPECT_EQ(outer.bottom, suggested.bottom);
    for (const DesignedControl& designed : kControls) {
        SCOPED_TRACE(designed.name);
        HWND control = zeft.Control(designed.left, designed.top);
        ASSERT_NE(control, nullptr) << "nothing at the scaled place";
        RECT place = ClientRectIn(zeft.Window(), control);
        EXPECT_TRUE(Scaled(place.right - place.left, designed.width, 144));
        EXPECT_TRUE(Scaled(place.bottom - place.top, designed.height, 144));
    }
}

namespace {

// Every text of the status line, as the job words it.
const char* const kStatusMessages[] = {
    "正常終了",
    "エラー\nルートディレクトリは使用できません",
    "エラー\n元１のディレクトリが見つかりません",
    "エラー\n元２のディレクトリが見つかりません",
    "エラー\n先ディレクトリが有りません",
    "エラー\nディレクトリが作成出来ません",
    "エラー\nファイル名は８桁の数字を指定してください",
    "エラー\n元１のファイルが開けません",
    "エラー\nファイル元１が24bit色ではありません",
    "エラー\n元２のファイルが開けません",
    "エラー\nファイル元２が24bit色ではありません",
    "エラー\n画像の高さが違います",
    "エラー\n画像の幅が違います",
    "エラー\nファイルが書き込めません",
    "エラー\n処理を続けられません",
    "エラー\nファイル元１の色形式には対応していません",
    "エラー\nファイル元２の色形式には対応していません",
    "エラー\n画像の色形式が違います",
    "エラー\n画像の向きが違います",
    "エラー\n画像のデータ範囲が違います",
    "エラー\n元１に複数の形式のファイルがあります",
};

// The text control of a box whose text holds part.
HWND TextHolding(HWND box, const std::string& part) {
    for (HWND child = FindWindowExW(box, nullptr, L"Static", nullptr); child != nullptr;
         child = FindWindowExW(box, child, L"Static", nullptr))
        if (Text(child).find(part) != std::string::npos) return child;
    return nullptr;
}

}  // namespace

// At 96 and 144 DPI every text of the status line reads whole in it, and so
// do the question about frames already averaged in place and, after No, the
// refusal, here with frame numbers of the greatest width.
TEST(MainWindow, EveryMessageReadsWholeInItsLinesAndBoxes) {
    SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    constexpr int32_t kFirst = 2147483637, kLast = 2147483646;
    const std::string averaged = "2147483638.bmp～2147483640.bmp";
    for (int dpi : {96, 144}) {
        SCOPED_TRACE(std::to_string(dpi) + " DPI");
        ScreenDpi screen(dpi);
        Sources sources(kFirst, kLast);
        // Frames the ledger names as averaged that do not begin the range: asked about.
        std::map<int32_t, std::vector<uint8_t>> frames;
        for (int32_t n = kFirst + 1; n <= kFirst + 3; ++n) frames[n] = ReadFrame(sources.one, n);
        PutLedger(JobFolderText(sources.one), JobFolderText(sources.two), frames);

        ZeftProcess zeft;
        zeft.SetLayoutDpi(dpi);
        HWND status = Find(zeft, "Label3");
        for (const char* message : kStatusMessages) EXPECT_TRUE(ReadsWhole(message, dpi, ClientSize(status), false));

        FillFields(zeft, sources.one, sources.two, sources.one, std::to_string(kFirst), std::to_string(kLast));
        Click(Find(zeft, "Button3"));
        HWND box = zeft.WaitForConfirmation();
        ASSERT_NE(box, nullptr) << "no question";
        HWND question = TextHolding(box, averaged);
        EXPECT_NE(question, nullptr) << "no question about " << averaged;
        if (question != nullptr) {
            EXPECT_TRUE(QuestionReadsWhole(box, question, dpi));
        }
        Click(ChildWithText(box, L"Button", kNo));
        ASSERT_TRUE(WaitUntil([&] { return IsReady(zeft) && !Text(status).empty(); }));
        const std::string refusal = Text(status);
        EXPECT_NE(refusal.find(averaged), std::string::npos) << refusal;
        EXPECT_TRUE(ReadsWhole(refusal, dpi, ClientSize(status), false));
        zeft.Close();
        EXPECT_EQ(zeft.WaitForExit(), 0);
    }
}

// A folder dragged from Explorer onto a folder field or its "..." button
// fills that field; a file stands for its folder; of several items the
// first counts; elsewhere, and on the fields a run holds, nothing changes.
TEST(MainWindow, DroppedFolderFillsTheFieldItLandsOn) {
    Sources sources(0, kLongRun - 1, "원본α", "元データ📁");
    const std::string file = sources.two + "\\" + FrameFileName(0);
    ZeftProcess zeft;
    // What makes the system deliver drops on its controls to the form.
    EXPECT_NE(GetWindowLongPtrW(zeft.Window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES, 0);
    struct Row {
        const char* label;
        const char* onto;
        std::vector<std::string> items;
        const char* field;
        std::string expected;
    };
    const Row rows[] = {
        {"a folder onto its field", "Edit1", {sources.one}, "Edit1", sources.one},
        {"a file onto a browse button", "Button2", {file}, "Edit5", sources.two},
        {"several items", "Edit2", {sources.two, sources.one}, "Edit2", sources.two},
        {"onto a number field", "Edit3", {sources.one}, "Edit3", "00000000"},
        {"onto a caption", "Label1", {sources.two}, "Edit1", sources.one},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        DropOn(zeft, Find(zeft, row.onto), row.items);
        EXPECT_EQ(TextOf(zeft, row.field), row.expected);
    }

    StartLongRun(zeft, sources, kLongRun);
    for (const char* onto : {"Edit1", "Button1"}) {
        DropOn(zeft, Find(zeft, onto), {sources.two});
        EXPECT_EQ(TextOf(zeft, "Edit1"), sources.one) << onto << " during a run";
    }
}

// Started with arguments, as Explorer starts it with the folders dropped on
// it or sent to it: each argument replaces its field's initial text; folders
// become absolute and a file stands for its folder; with source 1 but no
// numbers, the numbers show the lowest and highest frame found in it.
TEST(MainWindow, ArgumentsFillTheFieldsAndTheRangeIsFound) {
    TempDir temp;
    const auto folder = [&temp](const std::string& name, std::vector<std::string> files) {
        const std::string path = temp / name;
        std::filesystem::create_directory(Utf8Path(path));
        for (const std::string& file : files) std::ofstream(Utf8Path(path) / Utf8Path(file)).put('x');
        return path;
    };
    const std::string one = folder("src1", {"00000003.bmp", "00000012.bmp", "00000007.bmp"});
    const std::string two = folder("src2", {"00000001.bmp"});
    const std::string others = folder("others", {"00000002.bmp", "00000009.bmp", "notes.txt", "0000001.bmp",
                                                 "000000099.bmp", "00000050.bmp.tmp", "2147483648.bmp"});
    std::filesystem::create_directory(Utf8Path(others) / "00000100.bmp");
    const std::string wide = folder("wide", {"00000004.BMP", "123456789.bmp"});
    const std::string none = folder("none", {"notes.txt", "00000001.jpg"});
    const std::string named = folder("원본α", {"00000005.bmp", "00000006.bmp"});
    const std::string namedTwo = folder("元データ📁", {});
    const std::string namedOut = temp / "出力①";
    const std::string absent = temp / "absent";

    struct Row {
        const char* label;
        std::vector<std::string> arguments;
        std::string edit1, edit5, edit2, edit3, edit4;
        std::string workingDirectory = "";
    };
    const Row rows[] = {
        {"none", {}, "C:\\001", "C:\\002", "C:\\OUT", "00000000", "00000000"},
        {"all five: the numbers as given", {one, two, temp / "out", "5", "x"}, one, two, temp / "out", "5", "x"},
        {"source 1 alone", {one}, one, "C:\\002", "C:\\OUT", "00000003", "00000012"},
        {"three folders", {one, two, temp / "out"}, one, two, temp / "out", "00000003", "00000012"},
        {"first without last: nothing found", {one, two, temp / "out", "4"}, one, two, temp / "out", "4", "00000000"},
        {"files stand for their folders", {one + "\\00000007.bmp", two + "\\00000001.bmp"}, one, two, "C:\\OUT",
         "00000003", "00000012"},
        {"names outside the code page", {named, namedTwo, namedOut}, named, namedTwo, namedOut, "00000005",
         "00000006"},
        {"relative folders", {"src1", ".\\src2", "src1\\..\\out"}, one, two, temp / "out", "00000003", "00000012",
         temp.Path()},
        {"other names and a folder named as a frame", {others}, others, "C:\\002", "C:\\OUT", "00000002",
         "00000009"},
        {"upper-case .BMP and nine digits", {wide}, wide, "C:\\002", "C:\\OUT", "00000004", "123456789"},
        {"no frames", {none, two}, none, two, "C:\\OUT", "00000000", "00000000"},
        {"source 1 missing", {absent}, absent, "C:\\002", "C:\\OUT", "00000000", "00000000"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ZeftProcess zeft(row.arguments, row.workingDirectory);
        EXPECT_EQ(TextOf(zeft, "Edit1"), row.edit1);
        EXPECT_EQ(TextOf(zeft, "Edit5"), row.edit5);
        EXPECT_EQ(TextOf(zeft, "Edit2"), row.edit2);
        EXPECT_EQ(TextOf(zeft, "Edit3"), row.edit3);
        EXPECT_EQ(TextOf(zeft, "Edit4"), row.edit4);
        EXPECT_TRUE(IsReady(zeft));
        zeft.Close();
        EXPECT_EQ(zeft.WaitForExit(), 0);
    }
}

// Started with folders where a record of a run from the same two sources
// lies in the destination (a stop, a crash, a power cut), the numbers show
// where that run goes on, whatever the frames found; a record that cannot
// be trusted leaves the range found, and one with nothing left is finished
// and goes, as zeft-cli finishes it.
TEST(MainWindow, StartedWithFoldersShowsWhereARecordedRunResumes) {
    TempDir temp;
    const std::string one = temp / "src1", two = temp / "src2", out = temp / "out";
    WriteSequence(one, 1, 3, 12);
    WriteSequence(two, 2, 3, 12);
    std::filesystem::create_directory(Utf8Path(out));
    const auto record = [&](const std::string& source2, int32_t first, int32_t last, int32_t next) {
        RunRecord run;
        run.source1 = JobFolderText(one);
        run.source2 = JobFolderText(source2);
        run.first = first;
        run.last = last;
        run.next = next;
        return run;
    };
    RunRecord withPending = record(two, 3, 12, 6);
    withPending.pending = {{6, "~zf00a00.tmp", true, 1, 1}, {7, "~zf00b00.tmp", true, 1, 2}};
    const std::string sound = FormatRunRecord(record(two, 3, 12, 6));

    struct Row {
        const char* label;
        std::string destination;
        int32_t last;  // the record's name
        std::string text;
        std::string edit3, edit4;
        bool recordStays = true;
    };
    const Row rows[] = {
        {"a run cut at frame 6", out, 12, sound, "00000006", "00000012"},
        // In place the window decides as the job does: what the record of
        // the version before claims counts (up to its pending frames 6 and 7).
        {"in place, of the version before", one, 12, FormatRunRecord(withPending), "00000008", "00000012"},
        {"a part of the range", out, 9, FormatRunRecord(record(two, 5, 9, 7)), "00000007", "00000009"},
        {"damaged", out, 12, sound.substr(0, sound.size() - 1), "00000003", "00000012"},
        {"other source 2", out, 12, FormatRunRecord(record(one, 3, 12, 6)), "00000003", "00000012"},
        {"beyond the frames found", out, 20, FormatRunRecord(record(two, 3, 20, 6)), "00000006", "00000020"},
        {"nothing left", out, 12, FormatRunRecord(record(two, 3, 12, 13)), "00000003", "00000012", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        const std::filesystem::path name = Utf8Path(row.destination) / RunRecordName(row.last);
        std::ofstream(name, std::ios::binary) << row.text;
        ZeftProcess zeft({one, two, row.destination});
        EXPECT_EQ(TextOf(zeft, "Edit3"), row.edit3);
        EXPECT_EQ(TextOf(zeft, "Edit4"), row.edit4);
        EXPECT_TRUE(IsReady(zeft));
        zeft.Close();
        EXPECT_EQ(zeft.WaitForExit(), 0);
        EXPECT_EQ(std::filesystem::exists(name), row.recordStays);
        std::filesystem::remove(name);
    }
}

// In place the ledger says where the frames of source 1 begin to be left: a
// run cut short goes on after its averages. With every frame averaged (a
// run cut in its last renames, or ended) the window shows the whole range,
// and Start asks first; No leaves every frame as it was.
TEST(MainWindow, StartedWithFoldersInPlaceGoesOnAfterTheLedgersAverages) {
    TempDir temp;
    const std::string one = temp / "src1", two = temp / "src2";
    WriteSequence(one, 1, 3, 12);
    WriteSequence(two, 2, 3, 12);
    std::map<int32_t, std::vector<uint8_t>> averages;
    const auto average = [&](int32_t from, int32_t to, int32_t reference) {
        for (int32_t n = from; n <= to; ++n) {
            averages[n] = AveragedFrame(reference, n);
            std::ofstream(Utf8Path(one) / FrameFileName(n), std::ios::binary)
                .write(reinterpret_cast<const char*>(averages[n].data()), std::streamsize(averages[n].size()));
        }
        PutLedger(JobFolderText(one), JobFolderText(two), averages);
    };
    average(3, 5, 3);
    {
        ZeftProcess zeft({one, two, one});
        EXPECT_EQ(TextOf(zeft, "Edit3"), "00000006");
        EXPECT_EQ(TextOf(zeft, "Edit4"), "00000012");
        zeft.Close();
        EXPECT_EQ(zeft.WaitForExit(), 0);
    }

    average(6, 12, 6);
    ZeftProcess zeft({one, two, one});
    EXPECT_EQ(TextOf(zeft, "Edit3"), "00000003");
    EXPECT_EQ(TextOf(zeft, "Edit4"), "00000012");
    Click(Find(zeft, "Button3"));
    HWND box = zeft.WaitForConfirmation();
    ASSERT_NE(box, nullptr) << "no question";
    Click(ChildWithText(box, L"Button", kNo));
    ASSERT_TRUE(WaitUntil([&] { return IsReady(zeft) && !TextOf(zeft, "Label3").empty(); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "エラー\n00000003.bmp～00000012.bmp\nは平均化済みです");
    for (int32_t n = 3; n <= 12; ++n) EXPECT_EQ(ReadFrame(one, n), averages[n]) << "frame " << n;
    zeft.Close();
    EXPECT_EQ(zeft.WaitForExit(), 0);
}

// Started with three folders, the window is ready to go: one press of Start
// averages every frame of source 1, the gaps' messages as ever.
TEST(MainWindow, StartedWithThreeFoldersOnePressRunsEveryFrame) {
    Sources sources(2, 6, "원본β", "元データ📂", "出力②");
    std::filesystem::create_directory(Utf8Path(sources.out));
    ZeftProcess zeft({sources.one, sources.two, sources.out});
    Click(Find(zeft, "Button3"));
    ASSERT_TRUE(WaitUntil([&] { return IsDone(zeft); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
    EXPECT_EQ(sources.OutputCount(), 5u);
    for (int32_t n = 2; n <= 6; ++n) EXPECT_EQ(sources.Output(n), AveragedFrame(2, n)) << n;

    std::filesystem::remove(Utf8Path(sources.one) / FrameFileName(4));
    ZeftProcess gap({sources.one, sources.two, sources.out});
    Click(Find(gap, "Button3"));
    ASSERT_TRUE(WaitUntil([&] { return IsDone(gap); }));
    EXPECT_EQ(TextOf(gap, "Label3"), "エラー\n元１のファイルが開けません");
    EXPECT_EQ(TextOf(gap, "Edit3"), "4");
}

// A PNG sequence as users have it: the window says the numbers name PNG
// frames, and one press averages them at their 16 bits, alpha included.
TEST(MainWindow, AveragesAPngSequenceAndSaysSo) {
    TempDir temp;
    const std::string one = temp / "png1", two = temp / "png2", out = temp / "out";
    for (const std::string& folder : {one, two, out}) std::filesystem::create_directory(Utf8Path(folder));
    std::vector<std::vector<uint16_t>> means;
    for (int32_t n = 3; n <= 5; ++n) {
        PngRecipe a, b;
        a.width = b.width = 4;
        a.height = b.height = 3;
        a.bitDepth = b.bitDepth = 16;
        a.colorType = b.colorType = 6;  // RGBA
        std::vector<uint16_t> mean;
        for (int i = 0; i < 4 * 3 * 4; ++i) {
            a.samples.push_back(uint16_t(65535 - i * 997 - n));
            b.samples.push_back(uint16_t(i * 1361 + n));
            mean.push_back(uint16_t((uint32_t(a.samples.back()) + b.samples.back()) >> 1));
        }
        means.push_back(mean);
        const std::string name = FrameFileName(n).substr(0, 8) + ".png";
        std::ofstream(Utf8Path(one) / name, std::ios::binary).write(
            reinterpret_cast<const char*>(WritePng(a).data()), std::streamsize(WritePng(a).size()));
        std::ofstream(Utf8Path(two) / name, std::ios::binary).write(
            reinterpret_cast<const char*>(WritePng(b).data()), std::streamsize(WritePng(b).size()));
    }
    ZeftProcess zeft({one, two, out});
    EXPECT_EQ(TextOf(zeft, "Edit3"), "00000003");
    EXPECT_EQ(TextOf(zeft, "Edit4"), "00000005");
    EXPECT_EQ(TextOf(zeft, "Label2"), "．ＰＮＧから            ．ＰＮＧまで");
    Click(Find(zeft, "Button3"));
    ASSERT_TRUE(WaitUntil([&] { return IsDone(zeft); }));
    EXPECT_EQ(TextOf(zeft, "Label3"), "正常終了");
    for (int32_t n = 3; n <= 5; ++n) {
        std::ifstream file(Utf8Path(out) / (FrameFileName(n).substr(0, 8) + ".png"), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        PngRecipe written;
        ASSERT_TRUE(ReadPng(bytes, written)) << n;
        EXPECT_EQ(written.samples, means[size_t(n - 3)]) << n;
    }
    zeft.Close();
    EXPECT_EQ(zeft.WaitForExit(), 0);
}
