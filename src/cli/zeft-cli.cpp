// zeft-cli: the averaging job without a window, for scripts and batch runs.
//   zeft-cli SOURCE1 SOURCE2 DEST [FIRST LAST] [--yes] [--again] [--jobs N] [--format F]
//   zeft-cli SOURCE1 SOURCE2 DEST FIRST LAST --check [--format F]
//   zeft-cli SOURCE1 SOURCE2 SOURCE3 ... --into DEST FIRST LAST --check [--weights W1,W2,...] [--names P]
//   zeft-cli SOURCE1 SOURCE2 SOURCE3 ... --into DEST [FIRST LAST] [--weights W1,W2,...] [--names P] [...]
// The five arguments are the texts of the window's five fields and meet the
// same checks; the last line printed is what the first-number field would
// then show, so a stopped or failed run resumes from it.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CliTexts.h"
#include "Console.h"
#include "RangeCheck.h"
#include "Version.h"
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#include "DestinationLedger.h"
#include "RunRecords.h"
#include "Unit2.h"
#include "core/FrameNaming.h"
#include "core/FrameRange.h"
#include "core/PathText.h"
#include "core/WeightedMean.h"
#include "platform/FileSystem.h"
#include "platform/StateFile.h"

namespace {

using namespace cli;

const char kUsageText[] =
    "usage: zeft-cli SOURCE1 SOURCE2 DEST [FIRST LAST] [OPTIONS]\n"
    "       zeft-cli SOURCE1 SOURCE2 [SOURCE3 ...] --into DEST [FIRST LAST] [OPTIONS]\n"
    "       zeft-cli SOURCE1 SOURCE2 DEST FIRST LAST --check [--format F]\n"
    "       zeft-cli SOURCE1 SOURCE2 [SOURCE3 ...] --into DEST FIRST LAST --check\n"
    "                [--weights W1,W2,...] [--names PATTERN] [--format F]\n"
    "       zeft-cli --help | -h | --version\n"
    "OPTIONS: [--weights W1,W2,...] [--names PATTERN] [--yes] [--again]\n"
    "         [--jobs N] [--format bmp|png|tif|tiff|exr]\n"
    "Averages SOURCE1/NNNNNNNN.bmp and SOURCE2/NNNNNNNN.bmp into DEST/NNNNNNNN.bmp\n"
    "for every frame number from FIRST to LAST (24-bit BMP files), or the same\n"
    "frames as .png files (8 or 16 bits a sample, grey or colour, with or without\n"
    "alpha; SOURCE1's chunks kept) or .tif/.tiff files (8 or 16 bits or 32-bit\n"
    "float a sample, any number a pixel; uncompressed, Deflate, LZW or PackBits,\n"
    "kept; SOURCE1's descriptive tags kept) or .exr files (any channels, half,\n"
    "float or unsigned integer, the same set in both; SOURCE1's header kept):\n"
    "each sample the mean of the two, integers rounded down, half and float\n"
    "samples to the nearest.\n"
    "The format is that of SOURCE1's frames: BMP where it has BMP frames,\n"
    "otherwise the one other format it has.\n"
    "Without FIRST and LAST: from the lowest to the highest frame number whose\n"
    "file is in SOURCE1 (names of eight or more digits and the extension);\n"
    "a frame missing in between ends the run there with its message, as in a\n"
    "range given.\n"
    "A run keeps a journal in DEST (.zeft-ledger-LAST.txt, hidden: its range,\n"
    "its sources and the bytes of each frame it put there) until its range is\n"
    "done. Started again without FIRST and LAST, or with the FIRST and LAST of\n"
    "that run, it resumes after the frames that still hold those bytes; one\n"
    "that is damaged or of other sources is ignored, and stderr says why. A\n"
    "record of an earlier version (.zeft-run-LAST.txt) is honoured and taken in.\n"
    "In place (DEST is a source folder) a ledger in it (.zeft-ledger.txt, kept)\n"
    "names the bytes of every frame averaged there: a run goes on after the\n"
    "averaged frames its range begins with and asks before any other; one run\n"
    "in place per folder at a time (a second waits).\n"
    "  --yes     create a missing DEST without asking\n"
    "  --again   average again frames the ledger in DEST names as averaged in\n"
    "            place already (otherwise such a run is refused, status 2)\n"
    "  --jobs N  how many frames are worked on at once; default: one per core\n"
    "            (BMP frames at most 8, fewer for large ones), and 4 on a\n"
    "            network share whatever the cores, fewer where memory is\n"
    "            short; 1 is one frame at a time.\n"
    "            Frames go in place and are counted in order\n"
    "  --format F  the frames' extension (bmp, png, tif, tiff or exr) where SOURCE1\n"
    "            holds frames of several formats\n"
    "  --check   change nothing: exit 0 when nothing of FIRST to LAST is left to\n"
    "            do (in place, every frame holds the average the ledger names),\n"
    "            3 when frames are left (always into a folder of its own); the\n"
    "            last line printed is the first frame left. It answers for the\n"
    "            run of exactly these sources, weights and names\n"
    "Three or more sources (renders of one shot with other seeds) are averaged\n"
    "in one run, each frame of each read once; DEST then follows --into, so\n"
    "that the destination is never taken for a source. Each sample is the mean\n"
    "of all, weighted with --weights: integers floor(sum(w*a)/sum(w)) exactly,\n"
    "half and float samples rounded once to the nearest. The floor leaves\n"
    "integer means about half a step low on average (ffmpeg and oiiotool round\n"
    "to the nearest); two sources of equal weight give (a + b) >> 1 as ever.\n"
    "  --weights W1,W2,...  one whole number a source, from 1 (their sum at\n"
    "            most 4294967295): e.g. the renders' sample counts; default\n"
    "            all 1\n"
    "Frame names: the job's own (NNNNNNNN and the extension) where SOURCE1 has\n"
    "them; otherwise a renderer's: a prefix, the number with any padding, the\n"
    "extension (0001.png, shot.0001.exr, name_0001.tif), found in SOURCE1 when\n"
    "it holds one such sequence; the other sources' frames paired by number,\n"
    "whatever their prefix and padding; the outputs named as SOURCE1's.\n"
    "  --names PATTERN  SOURCE1's names where it holds several sequences:\n"
    "            shot.####.exr (a # a digit of padding) or shot.%04d.exr\n"
    "Ctrl-C (SIGINT) or SIGTERM stops after the frame in progress; the last line\n"
    "printed is the number to resume from.\n"
    "Exit status: 0 done, 1 a frame failed, 2 refused (nothing averaged), 3 frames\n"
    "left (--check), 64 wrong usage, 130 stopped by Ctrl-C or SIGINT, 143 by SIGTERM.\n"
    "Errors on stderr name their file or folder.\n"
    "Examples:\n"
    "  zeft-cli a b out --yes                 every frame of a with b's into out\n"
    "  zeft-cli a b out 00000000 00000059     frames 0 to 59, resumed where cut\n"
    "  zeft-cli a b a && next-step            in place; next-step only after the end\n"
    "  zeft-cli seed1 seed2 seed3 --into mean 1 50 --weights 100,100,200\n"
    "                                         three renders of 100, 100 and 200 samples\n"
    "  zeft-cli r1 r2 --into mean --names 'beauty.####.exr'\n"
    "                                         the beauty frames of renders holding passes\n";

const char kNoFrames[] = "エラー\n元１のディレクトリに番号のBMPファイル（00000000.bmp など）がありません";
const char kSource1Missing[] = "エラー\n元１のディレクトリが見つかりません";
const char kSeveralFormats[] = "エラー\n元１に複数の形式のファイルがあります";
const char kCannotRemoveRecord[] = "エラー\nファイルが書き込めません";
const char kSeveralSequences[] = "エラー\n元１に複数の連番のファイルがあります";

struct Arguments {
    std::vector<std::string> sources;
    std::string destination;
    std::vector<std::string> numbers;  // FIRST and LAST when given
    std::vector<uint32_t> weights;     // one a source when given
    bool manySources = false;          // --into, --weights or --names: not the two-source form alone
    bool namesGiven = false;
    FrameNaming names;                 // SOURCE1's frame names (--names)
    bool assumeYes = false;
    bool again = false;
    bool check = false;
    int32_t jobs = 0;  // 0: the job chooses
    bool formatGiven = false;
    FrameFormat format = FrameFormat::Bmp;
};

// 1 or more, in decimal digits only: a count, not a number text of the fields.
bool ParseJobs(const char* text, int32_t& jobs) {
    int64_t value = 0;
    if (*text == '\0') return false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return false;
        value = value * 10 + (*c - '0');
        if (value > INT32_MAX) return false;
    }
    jobs = static_cast<int32_t>(value);
    return jobs >= 1;
}

// "100,200,...": whole numbers from 1 to 2147483647, summing to at most
// 4294967295 (the job's limit, kMostTotalWeight).
bool ParseWeights(const char* text, std::vector<uint32_t>& weights) {
    uint64_t total = 0;
    const std::string rest = text;
    weights.clear();
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t comma = std::min(rest.find(',', start), rest.size());
        int32_t weight = 0;
        if (!ParseJobs(rest.substr(start, comma - start).c_str(), weight)) return false;
        weights.push_back(uint32_t(weight));
        total += uint32_t(weight);
        start = comma + 1;
    }
    return total <= kMostTotalWeight;
}

// Options follow the positional arguments, each at most once, so that a
// number text such as "-1" stays a field text for the job to judge. With
// --into every folder before it is a source, and FIRST and LAST may follow
// DEST; without it there are two sources, then DEST, as ever.
bool ParseArguments(int argc, char** argv, Arguments& arguments) {
    bool options = false, jobsGiven = false, into = false, weightsGiven = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!options && std::strncmp(argument, "--", 2) != 0) {
            (into ? arguments.numbers : positional).emplace_back(argument);
            continue;
        }
        if (!options && !into && std::strcmp(argument, "--into") == 0 && i + 1 < argc) {
            into = true;
            arguments.destination = argv[++i];
            continue;
        }
        options = true;
        if (std::strcmp(argument, "--names") == 0 && !arguments.namesGiven && i + 1 < argc &&
            ParseFramePattern(argv[i + 1], arguments.names)) {
            arguments.namesGiven = true;
            ++i;
            continue;
        }
        if (std::strcmp(argument, "--weights") == 0 && !weightsGiven && i + 1 < argc &&
            ParseWeights(argv[i + 1], arguments.weights)) {
            weightsGiven = true;
            ++i;
            continue;
        }
        if (std::strcmp(argument, "--yes") == 0 && !arguments.assumeYes) {
            arguments.assumeYes = true;
        } else if (std::strcmp(argument, "--again") == 0 && !arguments.again) {
            arguments.again = true;
        } else if (std::strcmp(argument, "--check") == 0 && !arguments.check) {
            arguments.check = true;
        } else if (std::strcmp(argument, "--jobs") == 0 && !jobsGiven && i + 1 < argc &&
                   ParseJobs(argv[i + 1], arguments.jobs)) {
            jobsGiven = true;
            ++i;
        } else if (std::strcmp(argument, "--format") == 0 && !arguments.formatGiven && i + 1 < argc &&
                   FrameFormatOfText(argv[i + 1], arguments.format)) {
            arguments.formatGiven = true;
            ++i;
        } else {
            return false;
        }
    }
    if (into) {
        arguments.sources = positional;
    } else {
        if (positional.size() != 3 && positional.size() != 5) return false;
        arguments.sources.assign(positional.begin(), positional.begin() + 2);
        arguments.destination = positional[2];
        arguments.numbers.assign(positional.begin() + 3, positional.end());
    }
    arguments.manySources = into || weightsGiven || arguments.namesGiven;
    if (weightsGiven && arguments.weights.size() != arguments.sources.size()) return false;
    if (arguments.namesGiven && arguments.formatGiven && arguments.names.format != arguments.format) return false;
    if (arguments.sources.size() < 2) return false;
    // --check answers for the run of a range: with nothing else that would run one.
    if (arguments.check) return arguments.numbers.size() == 2 && !arguments.assumeYes && !arguments.again && !jobsGiven;
    return arguments.numbers.empty() || arguments.numbers.size() == 2;
}

// "12" as the job's messages write numbers: "１２".
std::string FullWidth(const std::string& digits) {
    static const char* const kDigits[] = {"０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
    std::string text;
    for (char digit : digits) text += kDigits[digit - '0'];
    return text;
}

std::atomic<TThread*> runningJob{nullptr};
std::atomic<int> stopSignal{0};

void StopRunningJob(int signal) {
    stopSignal.store(signal);
    if (TThread* job = runningJob.load()) job->Terminate();
}

// Progress on a terminal: frame, count, rate and time left, redrawn in place.
class ProgressLine {
public:
    ProgressLine(int32_t first, int64_t total, bool enabled) : first_(first), total_(total), enabled_(enabled) {}

    // A commit may put several frames in place at once: the count comes
    // from the number, not from the calls.
    void FrameSaved(const std::string& nextFrame) {
        int32_t next = 0;
        if (!TryStrToInt(nextFrame, next)) return;
        done_ = std::max<int64_t>(0, std::min<int64_t>(total_, int64_t{next} - first_));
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
    int32_t first_;
    int64_t total_;
    bool enabled_;
    int64_t done_ = 0;
    double lastDrawn_ = -1;
    Clock::time_point start_ = Clock::now();
};

// The job's window: five fields from the arguments, questions on the terminal.
class ConsoleWindow : public TJobWindow {
public:
    ConsoleWindow(const std::array<AnsiString, 5>& fields, const std::vector<std::string>& more,
                  const std::vector<uint32_t>& weights, const std::vector<FrameNaming>& names, bool assumeYes,
                  bool again, bool formatGiven, FrameFormat format)
        : fields_(fields),
          more_(more),
          weights_(weights),
          names_(names),
          assumeYes_(assumeYes),
          again_(again),
          formatGiven_(formatGiven),
          format_(format),
          progress_(StrToIntDef(fields_[3], 0), FrameCount(fields_[3], fields_[4]),
                    console::IsTerminal(console::Stream::Error)) {}

    AnsiString ReadField(TJobField field) override { return fields_[static_cast<int>(field)]; }
    std::vector<AnsiString> MoreSources() override { return {more_.begin(), more_.end()}; }
    std::vector<uint32_t> Weights() override { return weights_; }
    bool AskedNames(std::vector<FrameNaming>& names) override {
        names = names_;
        return !names_.empty();
    }

    void SetFirstNumber(const AnsiString& text) override {
        fields_[static_cast<int>(TJobField::Edit3)] = text;
        progress_.FrameSaved(text);
    }

    bool Ask(const AnsiString& question) override {
        if (assumeYes_) return true;
        if (!console::IsTerminalInput()) return false;
        console::Write(console::Stream::Error, QuestionLine(question, Subject()) + " [y/N] ");
        std::string answer;
        bool answered = console::ReadLine(answer);
        if (!answered) console::Write(console::Stream::Error, "\n");
        return answered && (answer == "y" || answer == "Y" || answer == "yes");
    }

    // Never asked on the terminal: its Yes is what --again says in advance,
    // so that a script cannot be kept waiting nor answer it by accident.
    bool Confirm(const AnsiString& question) override {
        console::Write(console::Stream::Error,
                       QuestionLine(question, Subject()) + (again_ ? "\n--again: yes\n" : "\nno (--again answers yes)\n"));
        return again_;
    }

    bool AskedFormat(FrameFormat& format) override {
        if (formatGiven_) format = format_;
        return formatGiven_;
    }

    void Notice(const AnsiString& text) override { console::Write(console::Stream::Error, "zeft-cli: " + text + "\n"); }

    void ShowFormat(FrameFormat format) override { shownFormat_ = format; }

    void Retry(const AnsiString& message) override { End(message, kRejected); }

    void NomalFinish(const AnsiString& message) override {
        End(message, message == "正常終了" ? kDone : kFailed);
    }

    int Result() const { return result_; }
    const AnsiString& NextFrame() const { return fields_[static_cast<int>(TJobField::Edit3)]; }

private:
    static int64_t FrameCount(const AnsiString& first, const AnsiString& last) {
        int32_t from, to;
        if (!TryStrToInt(first, from) || !TryStrToInt(last, to) || to < from) return 0;
        return int64_t{to} - from + 1;
    }

    // Before stdout's lines, so that the number to resume from stays the
    // last line printed also where stderr goes with stdout.
    void End(const AnsiString& message, int result) {
        progress_.Clear();
        const int signal = stopSignal.load();
        if (result == kDone && signal != 0 && !LastFrameCounted()) {
            result = StoppedStatus(signal);
            SayStop(signal);
        } else if (result != kDone) {
            console::Write(console::Stream::Error, ErrorLine(message, Subject()) + "\n");
        }
        console::Write(console::Stream::Out, message + "\n" + NextFrame() + "\n");
        result_ = result;
    }

    RunSubject Subject() const {
        RunSubject subject{JobFolderText(fields_[0]), JobFolderText(fields_[1]), JobFolderText(fields_[2]),
                           fields_[3], fields_[4], NextFrame(), shownFormat_, {}, {}};
        for (const std::string& folder : more_) subject.more.push_back(JobFolderText(folder));
        subject.names = names_;
        return subject;
    }

    // The first-number field has passed LAST: a stop after the last frame
    // has left nothing to resume, the run has ended.
    bool LastFrameCounted() const {
        int64_t next = 0, last = 0;
        return ParseCount(NextFrame(), next) && ParseCount(fields_[4], last) && next > last;
    }

    static bool ParseCount(const std::string& text, int64_t& value) {
        if (text.empty() || text.size() > 11) return false;
        value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return false;
            value = value * 10 + (c - '0');
        }
        return true;
    }

    void SayStop(int signal) const {
        console::Write(console::Stream::Error,
                       std::string("zeft-cli: stopped by ") + (signal == SIGTERM ? "SIGTERM" : "Ctrl-C (SIGINT)") +
                           " before frame " + NextFrame() + " of " + fields_[4] + "; the same command resumes there\n");
    }

    std::array<AnsiString, 5> fields_;
    std::vector<std::string> more_;
    std::vector<uint32_t> weights_;
    std::vector<FrameNaming> names_;  // empty: the job's own names
    bool assumeYes_;
    bool again_;
    bool formatGiven_;
    FrameFormat format_;
    FrameFormat shownFormat_ = FrameFormat::Bmp;
    ProgressLine progress_;
    int result_ = kFailed;
};

void SayError(const std::string& text) { console::Write(console::Stream::Error, "zeft-cli: " + text + "\n"); }

std::string RunText(const RecordedPart& part) {
    return "frames " + FrameNumberText(part.first) + " to " + FrameNumberText(part.last);
}

enum class RecordUse { None, Resumed, Complete, Failed };

// The format a run of the range would average: that of the names, the one
// given, or that of the first frame's file in source 1 (BMP first, as the job chooses).
FrameNaming OutputNaming(const std::string& source1, const std::vector<FrameNaming>& names, bool formatGiven,
                         FrameFormat format, const std::string& first) {
    if (!names.empty()) return names.front();
    if (formatGiven) return FrameNaming::Default(format);
    int32_t number = 0;
    if (!TryStrToInt(first, number)) return FrameNaming::Default(FrameFormat::Bmp);
    const std::string folder = JobFolderText(source1);
    for (int i = 0; i < kFrameFormats; ++i)
        if (platform::PathExists(folder + FrameFileName(number, static_cast<FrameFormat>(i))))
            return FrameNaming::Default(static_cast<FrameFormat>(i));
    return FrameNaming::Default(FrameFormat::Bmp);
}

// What the ledgers of parts in DEST, a folder of its own, make of the run
// asked for (and records an earlier version left there); fields[3] and
// fields[4] hold the range given or found and are moved on to where a
// recorded part resumes. Without numbers the lowest unfinished part from
// these sources resumes; with numbers only the part of exactly that range
// (a part of a split range started again); any other range goes to the job
// as given, which resumes by the ledger alone. In place the job decides.
RecordUse UseRecordedParts(std::array<AnsiString, 5>& fields, const std::vector<std::string>& more,
                           const std::vector<uint32_t>& weights, const std::vector<FrameNaming>& names,
                           const FrameNaming& naming, bool numbersGiven, std::string& resumeNumber) {
    const RunRecords records(fields[0], fields[1], fields[2], more, weights, names.empty() ? "" : NamingsText(names));
    if (records.InPlace()) return RecordUse::None;
    const std::string destination = JobFolderText(fields[2]);
    for (const IgnoredRunRecord& ignored : records.Ignored())
        SayError("ignoring the record " + destination + ignored.name + ": " + ignored.reason);
    std::vector<AnsiString> sources{JobFolderText(fields[0]), JobFolderText(fields[1])};
    for (const std::string& folder : more) sources.push_back(JobFolderText(folder));
    const std::vector<FrameNaming> namings = names.empty() ? std::vector<FrameNaming>(sources.size(), naming) : names;
    std::vector<std::string> notices;
    const std::vector<RecordedPart> parts =
        RecordedParts(destination, RunLedgerSources(sources, namings, destination, weights), naming, records, notices);
    for (const std::string& notice : notices) SayError(notice);

    std::vector<const RecordedPart*> chosen;
    if (numbersGiven) {
        int32_t first = 0, last = 0;
        if (TryStrToInt(fields[3], first) && TryStrToInt(fields[4], last))
            for (const RecordedPart& part : parts)
                if (part.first == first && part.last == last) chosen.push_back(&part);
    } else {
        const RecordedPart* lowest = nullptr;
        size_t unfinished = 0;
        for (const RecordedPart& part : parts) {
            if (part.resume > part.last) continue;
            ++unfinished;
            if (lowest == nullptr || part.resume < lowest->resume) lowest = &part;
        }
        if (lowest != nullptr) chosen.push_back(lowest);
        if (unfinished > 1)
            SayError(std::to_string(unfinished) + " runs from these sources are unfinished in DEST (parts of one "
                     "range?); resuming the one that resumes lowest, run again for the others");
        if (lowest == nullptr)
            for (const RecordedPart& part : parts) chosen.push_back(&part);
    }
    if (chosen.empty()) return RecordUse::None;

    const RecordedPart& part = *chosen.front();
    if (part.resume <= part.last) {
        // Frames whose renames a cut interrupted are put in place by the job.
        fields[3] = FrameNumberText(part.resume);
        fields[4] = FrameNumberText(part.last);
        SayError("resuming the run of " + RunText(part) + " at frame " + fields[3] + " (" +
                 (part.old ? "record " : "ledger ") + destination + part.file + ")");
        return RecordUse::Resumed;
    }
    // Every frame of these parts is averaged: at most the renames of the
    // last frames, or the removal of what a part kept, were cut short.
    // Nothing is averaged again; what is left of them goes as at a part's end.
    int64_t next = 0;
    for (const RecordedPart* done : chosen) {
        SayError("the run of " + RunText(*done) + " is complete (" + (done->old ? "record " : "ledger ") +
                 destination + done->file + "): nothing is left to average");
        notices.clear();
        try {
            EndRecordedPart(destination, *done, records, notices);
        } catch (const platform::FileError&) {
            for (const std::string& notice : notices) SayError(notice);
            SayError("cannot put the frames of " + destination + done->file + " in place or remove it");
            return RecordUse::Failed;
        }
        for (const std::string& notice : notices) SayError(notice);
        next = std::max<int64_t>(next, int64_t{done->last} + 1);
    }
    resumeNumber = std::to_string(next);
    return RecordUse::Complete;
}

// A refusal of zeft-cli's own, before any job: as the job's are said.
ExitStatus RefuseBeforeTheJob(const std::string& message, const std::array<AnsiString, 5>& fields,
                              const std::vector<std::string>& more = {}) {
    RunSubject subject{JobFolderText(fields[0]), JobFolderText(fields[1]), JobFolderText(fields[2]),
                       fields[3], fields[4], fields[3], FrameFormat::Bmp, {}, {}};
    for (const std::string& folder : more) subject.more.push_back(JobFolderText(folder));
    console::Write(console::Stream::Error, ErrorLine(message, subject) + "\n");
    console::Write(console::Stream::Out, message + "\n");
    return kRejected;
}

// A source's sequence of the format chosen: the one it holds, or among
// several the one named as source 1's is (prefix and padding, then prefix).
enum class SequenceChoice { Found, None, Several };

SequenceChoice ChooseSequence(const std::string& folder, const FrameNaming* like, bool formatGiven, FrameFormat format,
                              FoundSequence& chosen) {
    std::vector<FoundSequence> all, found;
    FindSequences(folder, all);
    for (const FoundSequence& sequence : all)
        if (!sequence.range.Empty() && (!formatGiven || sequence.naming.format == format)) found.push_back(sequence);
    if (found.empty()) return SequenceChoice::None;
    if (found.size() > 1 && like != nullptr) {
        std::vector<FoundSequence> same;
        for (const FoundSequence& sequence : found)
            if (sequence.naming.prefix == like->prefix && sequence.naming.digits == like->digits) same.push_back(sequence);
        if (same.empty())
            for (const FoundSequence& sequence : found)
                if (sequence.naming.prefix == like->prefix) same.push_back(sequence);
        if (!same.empty()) found = same;
    }
    if (found.size() > 1) return SequenceChoice::Several;
    chosen = found.front();
    return SequenceChoice::Found;
}

std::string Listed(const std::vector<FoundSequence>& sequences) {
    std::string text;
    for (const FoundSequence& sequence : sequences)
        if (!sequence.range.Empty()) text += (text.empty() ? "" : ", ") + sequence.naming.Pattern();
    return text;
}

// Whether source 1 holds a frame of the job's own names: then its names
// are the job's, exactly as before renderers' names were read.
bool HoldsOwnNames(const std::string& source1, bool numbersGiven, const std::string& firstText) {
    if (numbersGiven) {
        const int32_t first = StrToIntDef(firstText, -1);
        if (first < 0) return true;  // the job's own refusal
        for (int i = 0; i < kFrameFormats; ++i)
            if (platform::PathExists(JobFolderText(source1) + FrameFileName(first, static_cast<FrameFormat>(i))))
                return true;
        return false;
    }
    FrameRange range;
    FrameFormat format = FrameFormat::Bmp;
    return FindFrameRange(source1, range, format, false) != FrameSearch::NoFrames;
}

// Each source's frame names where they are a renderer's: the pattern
// given, or source 1's one numbered sequence where it holds no frame of
// the job's own names; the other sources' frames paired with source 1's by
// their numbers. Empty for the job's own names; false with the refusal
// said where a source's sequence cannot be told.
bool ChooseNames(Arguments& arguments, const std::array<AnsiString, 5>& fields, const std::vector<std::string>& more,
                 bool numbersGiven, std::vector<FrameNaming>& names, int& refusal) {
    names.clear();
    bool renderers = arguments.namesGiven;
    if (!renderers && !HoldsOwnNames(fields[0], numbersGiven, fields[3])) {
        FoundSequence sequence;
        switch (ChooseSequence(fields[0], nullptr, arguments.formatGiven, arguments.format, sequence)) {
            case SequenceChoice::Found:
                arguments.names = sequence.naming;
                renderers = true;
                break;
            case SequenceChoice::Several: {
                std::vector<FoundSequence> all;
                FindSequences(fields[0], all);
                SayError(JobFolderText(fields[0]) + ": holds several numbered sequences (" + Listed(all) +
                         "); --names chooses one (元１に複数の連番のファイルがあります)");
                console::Write(console::Stream::Out, std::string(kSeveralSequences) + "\n");
                refusal = kRejected;
                return false;
            }
            case SequenceChoice::None: break;  // the job's own names and messages
        }
    }
    if (!renderers || arguments.names.IsDefault()) return true;
    names.push_back(arguments.names);
    for (size_t i = 1; i < arguments.sources.size(); ++i) {
        FoundSequence sequence;
        const std::string folder = i == 1 ? fields[1] : more[i - 2];
        switch (ChooseSequence(folder, &arguments.names, true, arguments.names.format, sequence)) {
            case SequenceChoice::Found: names.push_back(sequence.naming); break;
            case SequenceChoice::None: names.push_back(arguments.names); break;  // its frames will not open: said then
            case SequenceChoice::Several: {
                const std::string number = std::to_string(i + 1);
                const std::string message = "エラー\n元" + FullWidth(number) + "に複数の連番のファイルがあります";
                SayError(JobFolderText(folder) + ": holds several numbered sequences of " +
                         FrameFormatName(arguments.names.format) + " frames, none named as SOURCE1's are (" +
                         message.substr(std::strlen("エラー\n")) + ")");
                console::Write(console::Stream::Out, message + "\n");
                refusal = kRejected;
                return false;
            }
        }
    }
    // In place the outputs take the replaced source's names, as the job gives them.
    std::string told;
    FrameNaming output = names.front();
    bool placed = false;
    for (size_t i = 0; i < names.size(); ++i) {
        told += "SOURCE" + std::to_string(i + 1) + " " + names[i].Pattern() + ", ";
        const std::string folder = i == 0 ? fields[0] : i == 1 ? fields[1] : more[i - 2];
        if (!placed && platform::SameFolder(JobFolderText(fields[2]), JobFolderText(folder))) {
            output = names[i];
            placed = true;
        }
    }
    SayError("frame names: " + told + "DEST " + output.Pattern());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Line breaks as the job writes them, also into a pipe or a file.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        console::Write(console::Stream::Out, kUsageText);
        return kDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        console::Write(console::Stream::Out, "zeft-cli " ZEFT_VERSION "\n");
        return kDone;
    }
    Arguments arguments;
    if (!ParseArguments(argc, argv, arguments)) {
        console::Write(console::Stream::Error, kUsageText);
        return kUsage;
    }

    // Relative folders mean what a shell user means by them: the window's
    // fields only ever hold absolute paths, and the job's rules (the root rule
    // among them) were made for those.
    std::array<AnsiString, 5> fields{platform::AbsolutePath(arguments.sources[0]),
                                     platform::AbsolutePath(arguments.sources[1]),
                                     platform::AbsolutePath(arguments.destination), "", ""};
    std::vector<std::string> more;
    for (size_t i = 2; i < arguments.sources.size(); ++i) more.push_back(platform::AbsolutePath(arguments.sources[i]));
    const bool numbersGiven = arguments.numbers.size() == 2;
    if (numbersGiven) {
        fields[3] = arguments.numbers[0];
        fields[4] = arguments.numbers[1];
    }
    std::vector<FrameNaming> names;
    int refusal = kRejected;
    if (!ChooseNames(arguments, fields, more, numbersGiven, names, refusal)) return refusal;
    if (arguments.check) {
        CheckedRun run{{fields[0], fields[1]}, fields[2], arguments.weights, names, arguments.formatGiven,
                       arguments.format};
        run.sources.insert(run.sources.end(), more.begin(), more.end());
        return CheckRange(run, fields[3], fields[4]);
    }
    if (!numbersGiven && !names.empty()) {
        FrameRange range;
        if (!FindNamedRange(fields[0], names.front(), range)) return RefuseBeforeTheJob(kSource1Missing, fields, more);
        if (range.Empty()) return RefuseBeforeTheJob(kNoFrames, fields, more);
        fields[3] = FrameNumberText(range.first);
        fields[4] = FrameNumberText(range.last);
    } else if (!numbersGiven) {
        // Every frame of source 1. Without one there is nothing to run, and
        // nothing is created: the job, given any range, would first offer
        // to create the destination.
        FrameRange range;
        FrameFormat format = arguments.format;
        switch (FindFrameRange(fields[0], range, format, arguments.formatGiven)) {
            case FrameSearch::Found: break;
            case FrameSearch::SeveralFormats: return RefuseBeforeTheJob(kSeveralFormats, fields);
            case FrameSearch::NoFrames: return RefuseBeforeTheJob(kNoFrames, fields);
            case FrameSearch::FolderUnreadable: return RefuseBeforeTheJob(kSource1Missing, fields);
        }
        fields[3] = FrameNumberText(range.first);
        fields[4] = FrameNumberText(range.last);
    }
    std::string resumeNumber;
    const FrameNaming naming = OutputNaming(fields[0], names, arguments.formatGiven, arguments.format, fields[3]);
    const RecordUse recordUse =
        UseRecordedParts(fields, more, arguments.weights, names, naming, numbersGiven, resumeNumber);
    if (recordUse == RecordUse::Complete) {
        console::Write(console::Stream::Out, std::string("正常終了\n") + resumeNumber + "\n");
        return kDone;
    }
    if (recordUse == RecordUse::Failed) {
        console::Write(console::Stream::Out, std::string(kCannotRemoveRecord) + "\n");
        return kFailed;
    }
    if (!numbersGiven && recordUse == RecordUse::None)
        SayError("frames " + fields[3] + " to " + fields[4] + " found in SOURCE1");
    ConsoleWindow window(fields, more, arguments.weights, names, arguments.assumeYes, arguments.again,
                         arguments.formatGiven, arguments.format);
    console::OnInterrupt(&StopRunningJob);
    auto job = MakeThread<RNormal>(window, false, arguments.jobs);
    runningJob.store(job.get());
    job->WaitFor();  // performs the job's window operations on this thread
    runningJob.store(nullptr);
    return window.Result();
}
