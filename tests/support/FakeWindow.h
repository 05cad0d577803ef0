// A window for the job without any UI: fields in memory, scripted answers,
// and a log of every window operation in the order the job made it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Unit2.h"

class FakeWindow : public TJobWindow {
public:
    FakeWindow(std::string source1, std::string source2, std::string destination,
               std::string first = "00000000", std::string last = "00000000");

    AnsiString ReadField(TJobField field) override;
    void SetFirstNumber(const AnsiString& text) override;
    bool Ask(const AnsiString& question) override;
    bool Confirm(const AnsiString& question) override;
    void Notice(const AnsiString& text) override;
    bool AskedFormat(FrameFormat& format) override;
    void Retry(const AnsiString& message) override;
    void NomalFinish(const AnsiString& message) override;

    // Runs a job on this window to its end, this thread serving as UI thread.
    void Run();

    std::string Field(TJobField field) const { return fields_[static_cast<int>(field)]; }

    bool answerYes = false;
    bool confirmYes = false;  // the answer to questions whose default is No
    std::optional<FrameFormat> format;  // as zeft-cli --format gives it
    std::function<void()> onFirstNumberSet;  // runs on the UI thread after each advance

    std::vector<std::string> log;
    std::vector<std::string> questions;
    std::vector<std::string> notices;
    std::vector<std::string> confirmations;
    int ends = 0;              // end notifications received; must end at 1
    std::string endedWith;     // "Retry" or "NomalFinish"
    std::string message;

private:
    std::string fields_[5];
};
