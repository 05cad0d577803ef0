// What the window shows on its taskbar button during real runs of the job,
// seen through a recording put in place of the button. The window lives in
// this process; the test serves its messages and the job's synchronous calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "GuiActions.h"
#include "Unit1.h"
#include "framework/TThread.h"
#include "framework/ui/TApplication.h"
#include "support/FrameSequence.h"
#include "support/TempDir.h"

namespace {

// Every state and value shown, in order: "Normal", "3/10", ...
class RecordingTaskbar : public TTaskbarProgress {
public:
    explicit RecordingTaskbar(std::vector<std::string>& shown) : shown_(shown) {}
    void SetState(TProgressState state) override {
        const char* const names[] = {"None", "Normal", "Paused", "Error"};
        shown_.push_back(names[static_cast<int>(state)]);
    }
    void SetValue(uint64_t done, uint64_t total) override {
        shown_.push_back(std::to_string(done) + "/" + std::to_string(total));
    }

private:
    std::vector<std::string>& shown_;
};

// The UI thread's part until done holds: the window's messages and the
// job's synchronous calls.
bool Serve(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        CheckSynchronize();
        Sleep(1);
    }
    return true;
}

// Answers the next confirmation box with the button of id, from another
// thread, while the UI thread sits in the box's modal loop.
class Answer {
public:
    explicit Answer(int id)
        : thread_([id] {
              for (int attempt = 0; attempt < 3000; ++attempt) {
                  if (HWND box = FindWindowW(L"#32770", L"確認")) {
                      PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
                      return;
                  }
                  Sleep(10);
              }
          }) {}
    ~Answer() { thread_.join(); }

private:
    std::thread thread_;
};

// A window over two source folders of frames 0..9 (source 2 only up to
// lastOfSource2) and an existing destination.
struct WindowRun {
    TempDir temp;
    std::vector<std::string> shown;
    std::unique_ptr<TForm1> form = std::make_unique<TForm1>(Application);

    WindowRun(const std::string& one, int32_t lastOfSource2, const std::string& lastNumber) {
        WriteSequence(temp / "one", 1, 0, 9);
        WriteSequence(temp / "two", 2, 0, lastOfSource2);
        std::filesystem::create_directory(temp / "out");
        form->AfterConstruction();
        form->SetTaskbarProgress(std::make_unique<RecordingTaskbar>(shown));
        form->Edit1->SetText(one.empty() ? temp / "one" : one);
        form->Edit5->SetText(temp / "two");
        form->Edit2->SetText(temp / "out");
        form->Edit3->SetText("0");
        form->Edit4->SetText(lastNumber);
    }
    bool Ended() const { return form->Button3->Caption() == "完了" || form->Button3->Caption() == "開始"; }
    bool Shown(const std::string& what) const { return std::find(shown.begin(), shown.end(), what) != shown.end(); }
};

}  // namespace

// Normal with the share of frames done, paused while the stop question is
// open (asked right after the start, before any frame is counted: frames
// are counted in groups, and a small run may be one group), normal again
// after No, the share rising in steps, and the error state once a frame fails.
TEST(TaskbarProgress, ShowsTheShareDoneThePauseOfTheQuestionAndTheFailure) {
    WindowRun run("", 5, "9");  // frame 6 of source 2 is missing
    run.form->Button3->Click();
    {
        Answer no(IDNO);
        run.form->Button3->Click();
    }
    ASSERT_TRUE(Serve([&] { return run.form->Button3->Caption() == "完了"; }));
    EXPECT_EQ(run.form->Label3->Caption(), "エラー\n元２のファイルが開けません");
    ASSERT_GE(run.shown.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(run.shown.begin(), run.shown.begin() + 4),
              (std::vector<std::string>{"Normal", "0/10", "Paused", "Normal"}));
    EXPECT_EQ(std::vector<std::string>(run.shown.end() - 2, run.shown.end()),
              (std::vector<std::string>{"6/10", "Error"}));
    int previous = 0;
    for (auto it = run.shown.begin() + 4; it != run.shown.end() - 1; ++it) {
        const int done = std::stoi(*it);
        EXPECT_EQ(*it, std::to_string(done) + "/10");
        EXPECT_GT(done, previous) << "the share only rises";
        previous = done;
    }
}

// A run that ends normally, one whose inputs are refused and one stopped
// with Abort all leave the button empty.
TEST(TaskbarProgress, ShowsNothingOnceARunHasEndedOrAtRest) {
    struct Row {
        const char* label;
        std::string one;  // source folder 1, the prepared one when empty
        const char* last;
        int answer;  // to a stop question asked right after the start, 0 for none
    };
    const Row rows[] = {
        {"normal end", "", "2", 0},
        {"refused input", "C:\\zeft-no-such-folder", "2", 0},
        {"stopped", "", "9", IDABORT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        WindowRun run(row.one, 9, row.last);
        run.form->Button3->Click();
        if (row.answer != 0) {
            Answer answer(row.answer);
            run.form->Button3->Click();
        }
        ASSERT_TRUE(Serve([&] { return run.Ended(); }));
        ASSERT_FALSE(run.shown.empty());
        EXPECT_EQ(run.shown.front(), "Normal");
        EXPECT_EQ(run.shown.back(), "None");
        EXPECT_FALSE(run.Shown("Error"));
        EXPECT_EQ(run.Shown("Paused"), row.answer != 0);
    }
}
