// zeft-cli: the averaging job without a window, for scripts and batch runs.
//   zeft-cli SOURCE1 SOURCE2 DEST FIRST LAST [--yes]
// The five arguments are the texts of the window's five fields and meet the
// same checks; the last line printed is what the first-number field would
// then show, so a stopped or failed run resumes from it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "Console.h"
#include "Version.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include "Unit2.h"
#include "platform/FileSystem.h"

namespace {

enum ExitCode { kDone = 0, kFailed = 1, kRejected = 2, kUsage = 64 };

const char kUsageText[] =
    "usage: zeft-cli SOURCE1 SOURCE2 DEST FIRST LAST [--yes]\n"
    "       zeft-cli --help | --version\n"
    "Averages SOURCE1/NNNNNNNN.bmp and SOURCE2/NNNNNNNN.bmp into DEST/NNNNNNNN.bmp\n"
    "for every frame number from FIRST to LAST (24-bit BMP files).\n"
    "  --yes   create a missing DEST without asking\n"
    "Ctrl-C stops after the frame in progress; the last line printed is the\n"
    "number to resume from.\n";

std::atomic<TThread*> runningJob{nullptr};

void StopRunningJob() {
    if (TThread* job = runningJob.load()) job->Terminate();
}

// Progress on a terminal: frame, count, rate and time left, redrawn in place.
class ProgressLine {
public:
    ProgressLine(int64_t total, bool enabled) : total_(total), enabled_(enabled) {}

    void FrameSaved(const std::string& nextFrame) {
        ++done_;
        if (!enabled_) return;
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        if (seconds - lastDrawn_ < 0.1 && done_ < total_) return;
        lastDrawn_ = seconds;
        const double rate = seconds > 0 ? done_ / seconds : 0;
        const double left = rate > 0 ? (total_ - done_) / rate : 0;
        char line[160];
        std::snprintf(line, sizeof line, "\rframe %s  %lld/%lld  %.1f fps  %d:%02d left\033[K",
                      nextFrame.c_str(), static_cast<long long>(done_), static_cast<long long>(total_),
                      rate, static_cast<int>(left) / 60, static_cast<int>(left) % 60);
        console::Write(console::Stream::Error, line);
    }

    void Clear() {
        if (enabled_ && done_ > 0) console::Write(console::Stream::Error, "\r\033[K");
    }

private:
    using Clock = std::chrono::steady_clock;
    int64_t total_;
    bool enabled_;
    int64_t done_ = 0;
    double lastDrawn_ = -1;
    Clock::time_point start_ = Clock::now();
};

// The job's window: five fields from the arguments, questions on the terminal.
class ConsoleWindow : public TJobWindow {
public:
    ConsoleWindow(const std::array<AnsiString, 5>& fields, bool assumeYes)
        : fields_(fields),
          assumeYes_(assumeYes),
          progress_(FrameCount(fields_[3], fields_[4]), console::IsTerminal(console::Stream::Error)) {}

    AnsiString ReadField(TJobField field) override { return fields_[static_cast<int>(field)]; }

    void SetFirstNumber(const AnsiString& text) override {
        fields_[static_cast<int>(TJobField::Edit3)] = text;
        progress_.FrameSaved(text);
    }

    bool Ask(const AnsiString& question) override {
        if (assumeYes_) return true;
        if (!console::IsTerminalInput()) return false;
        console::Write(console::Stream::Error, question + " [y/N] ");
        std::string answer;
        bool answered = console::ReadLine(answer);
        if (!answered) console::Write(console::Stream::Error, "\n");
        return answered && (answer == "y" || answer == "Y" || answer == "yes");
    }

    void Retry(const AnsiString& message) override { End(message, kRejected); }

    void NomalFinish(const AnsiString& message) override {
        End(message, message == "正常終了" ? kDone : kFailed);
    }

    ExitCode Result() const { return result_; }

private:
    static int64_t FrameCount(const AnsiString& first, const AnsiString& last) {
        int32_t from, to;
        if (!TryStrToInt(first, from) || !TryStrToInt(last, to) || to < from) return 0;
        return int64_t{to} - from + 1;
    }

    void End(const AnsiString& message, ExitCode result) {
        progress_.Clear();
        console::Write(console::Stream::Out, message + "\n" + fields_[static_cast<int>(TJobField::Edit3)] + "\n");
        result_ = result;
    }

    std::array<AnsiString, 5> fields_;
    bool assumeYes_;
    ProgressLine progress_;
    ExitCode result_ = kFailed;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Line breaks as the job writes them, also into a pipe or a file.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        console::Write(console::Stream::Out, kUsageText);
        return kDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        console::Write(console::Stream::Out, "zeft-cli " ZEFT_VERSION "\n");
        return kDone;
    }
    const bool assumeYes = argc == 7 && std::strcmp(argv[6], "--yes") == 0;
    if (argc != 6 && !assumeYes) {
        console::Write(console::Stream::Error, kUsageText);
        return kUsage;
    }

    // Relative folders mean what a shell user means by them: the window's
    // fields only ever hold absolute paths, and the job's rules (the root rule
    // among them) were made for those.
    const std::array<AnsiString, 5> fields{platform::AbsolutePath(argv[1]), platform::AbsolutePath(argv[2]),
                                           platform::AbsolutePath(argv[3]), argv[4], argv[5]};
    ConsoleWindow window(fields, assumeYes);
    console::OnInterrupt(&StopRunningJob);
    auto job = MakeThread<RNormal>(window, false);
    runningJob.store(job.get());
    job->WaitFor();  // performs the job's window operations on this thread
    runningJob.store(nullptr);
    return window.Result();
}
