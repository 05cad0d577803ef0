// zeft-cli as a user runs it: arguments, exit codes, what it prints, outputs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "Version.h"
#include "core/FrameRange.h"
#include "core/Ledger.h"
#include "core/PathText.h"
#include "core/FrameNaming.h"
#include "framework/TBitmap.h"
#include "RunRecords.h"
#include "platform/FileSystem.h"
#include "support/BmpBuilder.h"
#include "support/FrameSequence.h"
#include "support/LedgerFiles.h"
#include "support/PngFiles.h"
#include "support/TempDir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

const std::string kSep(1, platform::kPathSeparator);

std::string CliPath() {
#ifdef _WIN32
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    return (fs::path(self).parent_path().parent_path() / "zeft-cli.exe").string();
#else
    return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "zeft-cli").string();
#endif
}

struct Result {
    int status;
    std::string out;
};

// Runs zeft-cli with stdin from the null device and stdout captured, stderr
// into errors when one is named. The arguments are UTF-8; Windows gets them
// as UTF-16, whatever this test's own code page can hold.
Result RunOnce(const std::string& arguments, const std::string& errors) {
#ifdef _WIN32
    const std::string errorsTo = errors.empty() ? "NUL" : "\"" + errors + "\"";
    std::string command = "\"\"" + CliPath() + "\" " + arguments + " <NUL 2>" + errorsTo + "\"";
    FILE* pipe = _wpopen(Utf8Path(command).c_str(), L"rb");
#else
    const std::string errorsTo = errors.empty() ? "/dev/null" : "'" + errors + "'";
    std::string command = "'" + CliPath() + "' " + arguments + " </dev/null 2>" + errorsTo;
    FILE* pipe = popen(command.c_str(), "r");
#endif
    Result result{-1, ""};
    if (!pipe) return result;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
#ifdef _WIN32
    result.status = _pclose(pipe);
#else
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return result;
}

// Under Wine on a loaded machine the shell behind the pipe now and then
// fails to start (the pipe opens, the close reports -1, nothing was read):
// that is this harness's failure, not zeft-cli's, whose own ends all have
// statuses of their own, so the command is given again.
Result RunCli(const std::string& arguments, const std::string& errors = "") {
    Result result = RunOnce(arguments, errors);
    for (int again = 0; again < 3 && result.status == -1 && result.out.empty(); ++again)
        result = RunOnce(arguments, errors);
    return result;
}

std::string Quote(const std::string& text) {
    return "\"" + text + "\"";
}

class ZeftCli : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directory(dir / "a");
        fs::create_directory(dir / "b");
        BmpLayout layout;
        layout.width = 2;
        layout.height = 2;
        for (int n = 0; n < 3; ++n) {
            WriteFileBytes(dir / ("a" + kSep + FrameFileName(n)), BuildBmp(layout));
            WriteFileBytes(dir / ("b" + kSep + FrameFileName(n)), BuildBmp(layout));
        }
    }

    std::string Folders(const std::string& destination) {
        return Quote(dir / "a") + " " + Quote(dir / "b") + " " + Quote(dir / destination);
    }

    TempDir dir;
};

TEST_F(ZeftCli, RunsTheRangeAndPrintsWhereToResume) {
    fs::create_directory(dir / "out");
    Result result = RunCli(Folders("out") + " 00000000 00000002");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "正常終了\n3\n");
    EXPECT_TRUE(fs::exists(dir / ("out" + kSep + "00000002.bmp")));
}

TEST_F(ZeftCli, ExitStatusTellsRejectionFromFailure) {
    struct Case {
        const char* label;
        std::string arguments;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"missing destination, no terminal: No", Folders("new") + " 0 2", 2,
         "エラー\n先ディレクトリが有りません\n0\n"},
        {"-1 is a first-number text", Folders("a") + " -1 2", 2,
         "エラー\nファイル名は８桁の数字を指定してください\n-1\n"},
        {"frame 3 missing", Folders("a") + " 2 3", 1, "エラー\n元１のファイルが開けません\n3\n"},
        {"--yes creates the destination", Folders("new") + " 0 0 --yes", 0, "正常終了\n1\n"},
    };
    for (const Case& c : cases) {
        Result result = RunCli(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.label;
        EXPECT_EQ(result.out, c.out) << c.label;
    }
    EXPECT_TRUE(fs::exists(dir / ("new" + kSep + "00000000.bmp")));
}

// Each refusal and failure says on stderr, in one line, which file or folder
// it is about and what is wrong in English, beside the job's Japanese text;
// stdout keeps the job's lines.
TEST_F(ZeftCli, EveryErrorNamesItsFileInEnglish) {
    const std::string a = dir / ("a" + kSep), errors = dir / "errors.txt";
    // Lines as written, whatever the system ends them with.
    const auto stderrText = [&errors] {
        const std::vector<uint8_t> bytes = ReadFileBytes(errors);
        std::string text;
        for (uint8_t byte : bytes)
            if (byte != '\r') text += static_cast<char>(byte);
        return text;
    };
    fs::create_directory(dir / "b-gap");
    fs::create_directory(dir / "b-8bit");
    fs::create_directory(dir / "b-tall");
    fs::create_directory(dir / "empty");
    BmpLayout frame;
    frame.width = 2;
    frame.height = 2;
    for (int n = 0; n < 3; ++n) {
        if (n != 1) WriteFileBytes(dir / ("b-gap" + kSep + FrameFileName(n)), BuildBmp(frame));
        BmpLayout palette = frame;
        palette.bitCount = 8;
        palette.colorCount = 256;
        WriteFileBytes(dir / ("b-8bit" + kSep + FrameFileName(n)), BuildBmp(n == 1 ? palette : frame));
        BmpLayout tall = frame;
        tall.height = 3;
        WriteFileBytes(dir / ("b-tall" + kSep + FrameFileName(n)), BuildBmp(n == 1 ? tall : frame));
    }
    const std::string root = fs::path(dir.Path()).root_path().string();  // unquoted: no quote after a separator
    const auto with = [&](const std::string& two, const std::string& destination) {
        return Quote(dir / "a") + " " + Quote(dir / two) + " " + Quote(dir / destination);
    };
    struct Case {
        const char* label;
        std::string arguments;
        int status;
        std::string line;  // one line of stderr, whole
    };
    const Case cases[] = {
        {"source 1 missing", Quote(dir / "none") + " " + Quote(dir / "b") + " " + Quote(dir / "out") + " 0 2", 2,
         "zeft-cli: " + dir / ("none" + kSep) + ": no such folder (元１のディレクトリが見つかりません)"},
        {"source 2 missing", with("none", "out") + " 0 2", 2,
         "zeft-cli: " + dir / ("none" + kSep) + ": no such folder (元２のディレクトリが見つかりません)"},
        {"destination missing, no terminal: No", with("b", "new") + " 0 2", 2,
         "zeft-cli: " + dir / ("new" + kSep) + ": no such folder; --yes creates it (先ディレクトリが有りません)"},
        {"a root folder", Quote(dir / "a") + " " + Quote(dir / "b") + " " + root + " 0 2", 2,
         "zeft-cli: " + root + ": a root folder cannot be used (ルートディレクトリは使用できません)"},
        {"LAST not a number", with("b", "a") + " 0 x", 2,
         "zeft-cli: LAST \"x\": not a frame number: digits, 0 or more (ファイル名は８桁の数字を指定してください)"},
        {"source 1's frame missing", with("b", "out") + " 2 3 --yes", 1,
         "zeft-cli: " + a + "00000003.bmp: no such file, or unreadable (元１のファイルが開けません)"},
        {"source 2's frame missing", with("b-gap", "out") + " 0 2 --yes", 1,
         "zeft-cli: " + dir / ("b-gap" + kSep) + "00000001.bmp: no such file, or unreadable (元２のファイルが開けません)"},
        {"source 2's frame of 8 bits", with("b-8bit", "out") + " 0 2 --yes", 1,
         "zeft-cli: " + dir / ("b-8bit" + kSep) + "00000001.bmp: not a 24-bit BMP file (ファイル元２が24bit色ではありません)"},
        {"heights differ", with("b-tall", "out") + " 0 2 --yes", 1,
         "zeft-cli: " + a + "00000001.bmp and " + dir / ("b-tall" + kSep) +
             "00000001.bmp: heights differ from the first frame's (画像の高さが違います)"},
        {"no frame in source 1", Quote(dir / "empty") + " " + Quote(dir / "b") + " " + Quote(dir / "out"), 2,
         "zeft-cli: " + dir / ("empty" + kSep) +
             ": holds no numbered frame (00000000.bmp and so on) "
             "(元１のディレクトリに番号のBMPファイル（00000000.bmp など）がありません)"},
        {"averaged in place already", with("b", "a") + " 0 1", 2,
         "zeft-cli: " + a + "00000000.bmp～00000001.bmp: averaged in place already; --again averages again "
             "(00000000.bmp～00000001.bmp は平均化済みです)"},
    };
    ASSERT_EQ(RunCli(with("b", "a") + " 0 1").status, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Result result = RunCli(c.arguments, errors);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out.rfind("エラー\n", 0), 0u) << result.out;
        EXPECT_NE(("\n" + stderrText()).find("\n" + c.line + "\n"), std::string::npos) << stderrText();
    }
    // The question before the last row's refusal, in English too.
    EXPECT_NE(stderrText().find("zeft-cli: " + a + "00000000.bmp～00000001.bmp: averaged in place already; average them again? "
                        "(00000000.bmp～00000001.bmp は平均化済みです もう一度平均化しますか？)\nno (--again answers yes)\n"),
              std::string::npos);
}

TEST_F(ZeftCli, WrongUsageIsRefused) {
    for (const std::string& arguments :
         {std::string(""), Folders("a") + " 0", Folders("a") + " 0 1 2", Folders("a") + " 0 1 --yes x",
          Folders("a") + " 0 1 --force", "--yes " + Folders("a") + " 0 1", Folders("a") + " 0 --yes 1",
          Folders("a") + " --yes --yes", "--jobs 2 " + Folders("a") + " 0 1", Folders("a") + " 0 1 --jobs",
          Folders("a") + " 0 1 --jobs 0", Folders("a") + " 0 1 --jobs -1", Folders("a") + " 0 1 --jobs +2",
          Folders("a") + " 0 1 --jobs x", Folders("a") + " 0 1 --jobs 2x", Folders("a") + " 0 1 --jobs \"\"",
          Folders("a") + " 0 1 --jobs 2147483648", Folders("a") + " 0 1 --jobs=2",
          Folders("a") + " 0 1 --jobs 1 --jobs 2", Folders("a") + " --jobs --yes",
          Folders("a") + " 0 1 --again --again", "--again " + Folders("a"), Folders("a") + " 0 --again 1",
          Folders("a") + " 0 1 --again=yes", Folders("a") + " --check", Folders("a") + " 0 1 --check --yes",
          Folders("a") + " 0 1 --check --again", Folders("a") + " 0 1 --check --jobs 2",
          Folders("a") + " 0 1 --check --check", "-h " + Folders("a")}) {
        Result result = RunCli(arguments);
        EXPECT_EQ(result.status, 64) << arguments;
        EXPECT_EQ(result.out, "") << arguments;
    }
    Result help = RunCli("--help");
    EXPECT_EQ(help.status, 0);
    Result shortHelp = RunCli("-h");
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    const size_t examples = help.out.find("\nExamples:\n");
    ASSERT_NE(examples, std::string::npos);
    EXPECT_NE(help.out.find("  zeft-cli a b", examples), std::string::npos) << "no example after Examples:";
    EXPECT_NE(help.out.find("usage: zeft-cli SOURCE1 SOURCE2 DEST [FIRST LAST] [OPTIONS]"), std::string::npos);
    EXPECT_NE(help.out.find("zeft-cli SOURCE1 SOURCE2 [SOURCE3 ...] --into DEST"), std::string::npos);
    EXPECT_NE(help.out.find("--weights 100,100,200"), std::string::npos);
    EXPECT_NE(help.out.find(".zeft-ledger-LAST.txt"), std::string::npos);
    EXPECT_NE(help.out.find("Without FIRST and LAST"), std::string::npos);
    Result version = RunCli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zeft-cli " ZEFT_VERSION "\n");
}

// Options in any order after the folders and the range, or after the folders
// alone; the count of frames in flight leaves the outputs as they are.
TEST_F(ZeftCli, TakesTheOptionsAfterThePositionalArguments) {
    const struct {
        const char* label;
        std::string arguments;
    } cases[] = {
        {"one frame at a time", Folders("o1") + " 0 2 --jobs 1 --yes"},
        {"--yes first", Folders("o2") + " 0 2 --yes --jobs 4"},
        {"leading zeros", Folders("o3") + " 0 2 --jobs 04 --yes"},
        {"range found", Folders("o4") + " --jobs 2 --yes"},
    };
    const std::vector<uint8_t> expected = ReadFileBytes(dir / ("a" + kSep + FrameFileName(2)));
    for (const auto& c : cases) {
        Result result = RunCli(c.arguments);
        EXPECT_EQ(result.status, 0) << c.label;
        EXPECT_EQ(result.out, "正常終了\n3\n") << c.label;
    }
    for (const char* out : {"o1", "o2", "o3", "o4"})
        EXPECT_EQ(ReadFileBytes(dir / (out + kSep + FrameFileName(2))), expected) << out;
}

// Without FIRST and LAST the run covers every frame of source 1, lowest to
// highest; a frame missing in between ends it as in a range given, and
// without any frame nothing is done, not even the destination created.
TEST_F(ZeftCli, FindsTheRangeInSource1WhenNoneIsGiven) {
    const auto write = [this](const std::string& folder, int sequence, std::initializer_list<int32_t> numbers,
                              const char* extension = ".bmp") {
        fs::create_directory(dir / folder);
        for (int32_t n : numbers)
            WriteFileBytes(dir / (folder + kSep + FrameNumberText(n) + extension), SequenceFrame(n, sequence));
    };
    write("gap1", 1, {1, 2, 4});
    write("wide1", 1, {99999999, 100000000});
    write("upper1", 1, {5, 6}, ".BMP");
    write("other1", 1, {3, 4, 5});
    for (const char* name : {"readme.txt", "0000001.bmp", "000000099.bmp", "00000007.bmp.tmp", "Thumbs.db"})
        WriteFileBytes(dir / ("other1" + kSep + name), {1});
    fs::create_directory(dir / ("other1" + kSep + "00000100.bmp"));
    write("none1", 1, {});
    WriteFileBytes(dir / ("none1" + kSep + "00000001.jpg"), {1});
    write("two", 2, {1, 2, 3, 4, 5, 6, 99999999, 100000000});

    struct Case {
        const char* label;
        const char* one;
        int status;
        std::string out;
        std::vector<int32_t> saved;  // each the average of a run that began at the first
        const char* extension = ".bmp";  // of the outputs: source 1's names
    };
    const std::string noFrames = "エラー\n元１のディレクトリに番号のBMPファイル（00000000.bmp など）がありません\n";
    const Case cases[] = {
        {"other names around the frames", "other1", 0, "正常終了\n6\n", {3, 4, 5}},
        {"gap: ends at the missing frame", "gap1", 1, "エラー\n元１のファイルが開けません\n3\n", {1, 2}},
        {"numbers beyond eight digits", "wide1", 0, "正常終了\n100000001\n", {99999999, 100000000}},
#ifdef _WIN32
        {"upper-case .BMP", "upper1", 0, "正常終了\n7\n", {5, 6}},
#else
        // Not the job's own names here: a renderer's, kept in the outputs.
        {"upper-case .BMP: a sequence of its own names", "upper1", 0, "正常終了\n7\n", {5, 6}, ".BMP"},
#endif
        {"no frames", "none1", 2, noFrames, {}},
        {"source 1 missing", "absent", 2, "エラー\n元１のディレクトリが見つかりません\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = dir / (std::string("out-") + c.one);
        Result result = RunCli(Quote(dir / c.one) + " " + Quote(dir / "two") + " " + Quote(out) + " --yes");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        if (c.saved.empty()) {
            EXPECT_FALSE(fs::exists(out)) << "created for a run that could not begin";
            continue;
        }
        EXPECT_EQ(Outputs(out).size(), c.saved.size()) << "the frames, and the record of a run that failed";
        for (int32_t n : c.saved)
            EXPECT_EQ(ReadFileBytes(out + kSep + FrameNumberText(n) + c.extension), AveragedFrame(c.saved.front(), n))
                << n;
    }
}

// Folder texts of three bytes or less are refused as roots; relative ones
// must reach that rule only after they were made absolute.
TEST_F(ZeftCli, RelativeFoldersAreTakenFromTheWorkingDirectory) {
    struct WorkingDirectory {
        fs::path previous = fs::current_path();
        explicit WorkingDirectory(const fs::path& to) { fs::current_path(to); }
        ~WorkingDirectory() { fs::current_path(previous); }
    } inDir(dir.Path());
    fs::create_directory(dir / "nested");
    const std::string dot = "." + kSep;
    const struct {
        std::string arguments;
        const char* output;
    } cases[] = {
        {"a b out 0 2 --yes", "out"},
        {dot + "a " + dot + "b" + kSep + " " + dot + "out2 0 2 --yes", "out2"},
        {"nested" + kSep + ".." + kSep + "a b nested 1 2", "nested"},
        {dot + "a b out3 --yes", "out3"},  // the range found in the folder made absolute
    };
    for (const auto& c : cases) {
        Result result = RunCli(c.arguments);
        EXPECT_EQ(result.status, 0) << c.arguments;
        EXPECT_EQ(result.out, "正常終了\n3\n") << c.arguments;
        EXPECT_TRUE(fs::exists(fs::path(dir / c.output) / "00000002.bmp")) << c.arguments;
    }
#ifdef _WIN32
    const std::string root = fs::path(dir.Path()).root_path().string();  // "C:\\"
#else
    const std::string root = "/";
#endif
    Result absoluteRoot = RunCli(root + " b out 0 2");  // unquoted: "C:\\" would escape its quote
    EXPECT_EQ(absoluteRoot.status, 2);
    EXPECT_EQ(absoluteRoot.out, "エラー\nルートディレクトリは使用できません\n0\n");
}

// A folder under base whose frame paths are exactly length characters long,
// made of Japanese characters (three bytes each in UTF-8) in components no
// file system refuses. base is ASCII.
std::string FolderWithFramePathsOf(const std::string& base, size_t length, const std::string& character) {
    const size_t frameName = 1 + FrameFileName(0).size();
    size_t left = length - frameName - base.size();  // separators and characters to add
    std::string folder = base;
    while (left > 0) {
        size_t component = std::min<size_t>(left, 81);
        if (left - component == 1) --component;  // no empty component at the end
        folder += kSep;
        for (size_t i = 1; i < component; ++i) folder += character;
        left -= component;
    }
    return folder;
}

// Names that no one ANSI code page holds (Hangul, Greek, an emoji, a circled
// digit, Japanese) reach the file calls whole, whatever the caller's code
// page; a path's limit counts characters, not the bytes of its UTF-8 text.
TEST_F(ZeftCli, TakesFolderNamesOutsideTheCodePage) {
    const std::string& base = dir.Path();
    struct Case {
        const char* label;
        std::string one, two, destination;
        int status;
        std::string printed;
        std::string range = " 1 2";
    };
    const Case cases[] = {
        {"Hangul, Greek, an emoji, a circled digit, Japanese", dir / "원본α", dir / "元データ📁", dir / "出力①", 0,
         "正常終了\n3\n"},
        {"the range found in a folder so named", dir / "원본β", dir / "元データ📂", dir / "出力③", 0, "正常終了\n3\n", ""},
        // Windows takes 259 characters, here more than 700 bytes.
        {"frame paths at the limit", FolderWithFramePathsOf(base, 259, "あ"), FolderWithFramePathsOf(base, 259, "い"),
         FolderWithFramePathsOf(base, 259, "う"), 0, "正常終了\n3\n"},
#ifdef _WIN32
        // Wine takes one character more than Windows.
        {"frame paths beyond the limit", FolderWithFramePathsOf(base, 262, "え"), dir / "b", dir / "出力②", 1,
         "エラー\n元１のファイルが開けません\n1\n"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WriteSequence(c.one, 1, 1, 2);
        WriteSequence(c.two, 2, 1, 2);
        fs::create_directories(Utf8Path(c.destination).parent_path());  // zeft-cli creates one level
        Result result = RunCli(Quote(c.one) + " " + Quote(c.two) + " " + Quote(c.destination) + c.range + " --yes");
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.printed);
        for (int32_t n = 1; n <= 2 && c.status == 0; ++n) EXPECT_EQ(ReadFrame(c.destination, n), AveragedFrame(1, n)) << n;
    }
}

// Two sequences of frames 0 to 5 where a run into source 1 itself was cut
// after frame 2: frames 0 to 2 hold averages, the record says so.
class ZeftCliRecord : public ::testing::Test {
protected:
    void SetUp() override {
        WriteSequence(one, 1, 0, 5);
        WriteSequence(two, 2, 0, 5);
        for (int32_t n = 0; n <= 2; ++n) WriteFileBytes(one + kSep + FrameFileName(n), AveragedFrame(0, n));
        PutRecord(one, Record(0, 5, 3));
    }

    RunRecord Record(int32_t first, int32_t last, int32_t next) const {
        RunRecord record;
        record.source1 = JobFolderText(one);
        record.source2 = JobFolderText(two);
        record.first = first;
        record.last = last;
        record.next = next;
        return record;
    }
    static void PutRecord(const std::string& folder, const RunRecord& record) {
        const std::string text = FormatRunRecord(record);
        WriteFileBytes(folder + kSep + RunRecordName(record.last), std::vector<uint8_t>(text.begin(), text.end()));
    }
    std::string Errors() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(errors);
        return std::string(bytes.begin(), bytes.end());
    }
    // Frames 0 to 2 averaged before the cut, 3 to 5 by a run resumed at 3
    // (whose reference, and so whose padding, is frame 3).
    void ExpectEachFrameAveragedOnce(const std::string& label) const {
        for (int32_t n = 0; n <= 5; ++n)
            EXPECT_EQ(ReadFrame(one, n), AveragedFrame(n < 3 ? 0 : 3, n)) << label << ": frame " << n;
    }

    TempDir dir;
    const std::string one = dir / "one", two = dir / "two", errors = dir / "errors.txt";
};

// The record is one of an earlier version: the run in place takes what it
// claims into the ledger, by the bytes the frames hold, and goes on after it.
TEST_F(ZeftCliRecord, ResumesInPlaceFromTheFoldersAlone) {
    Result result = RunCli(Quote(one) + " " + Quote(two) + " " + Quote(one), errors);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "正常終了\n6\n");
    EXPECT_NE(Errors().find("resuming at frame 00000003: frames 00000000 to 00000002 are averaged in place already (" +
                            JobFolderText(one) + ".zeft-ledger.txt)"),
              std::string::npos)
        << Errors();
    EXPECT_NE(Errors().find("the record " + JobFolderText(one) + ".zeft-run-00000005.txt is in the ledger now"),
              std::string::npos)
        << Errors();
    ExpectEachFrameAveragedOnce("folders alone");
    std::map<int32_t, std::vector<uint8_t>> frames;
    for (int32_t n = 0; n <= 5; ++n) frames[n] = ReadFrame(one, n);
    EXPECT_TRUE(LedgerHolds(ReadLedger(JobFolderText(one)), frames));
    EXPECT_FALSE(fs::exists(one + kSep + RunRecordName(5)));
}

// A part of a split range started again with its own numbers (the
// recipe's --resume-failed) goes on where it was cut.
TEST_F(ZeftCliRecord, ResumesAPartStartedAgainWithItsNumbers) {
    Result result = RunCli(Quote(one) + " " + Quote(two) + " " + Quote(one) + " 0 5", errors);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "正常終了\n6\n");
    EXPECT_NE(Errors().find("at frame 00000003"), std::string::npos) << Errors();
    ExpectEachFrameAveragedOnce("same numbers");
}

// Every frame in place and only the record's removal cut short: every
// frame is averaged, so a start asks, and zeft-cli refuses without --again,
// whether by the folders alone or with the numbers; no frame changes.
TEST_F(ZeftCliRecord, ARunWhoseFramesAreAllInPlaceIsRefused) {
    for (int32_t n = 3; n <= 5; ++n) WriteFileBytes(one + kSep + FrameFileName(n), AveragedFrame(3, n));
    for (const std::string numbers : {"", " 0 5"}) {
        PutRecord(one, Record(0, 5, 6));
        Result result = RunCli(Quote(one) + " " + Quote(two) + " " + Quote(one) + numbers, errors);
        EXPECT_EQ(result.status, 2) << numbers;
        EXPECT_EQ(result.out.rfind("エラー\n00000000.bmp～00000005.bmp\nは平均化済みです\n", 0), 0u) << numbers;
        ExpectEachFrameAveragedOnce("complete" + numbers);
    }
}

// A record that cannot be trusted is named with why, and the run is what
// it would be without it: the whole range found, into a destination of its own.
TEST_F(ZeftCliRecord, IgnoresRecordsItCannotTrustAndSaysWhy) {
    const auto text = [](const std::string& record) { return std::vector<uint8_t>(record.begin(), record.end()); };
    RunRecord otherSources = Record(0, 5, 3);
    otherSources.source2 = JobFolderText(dir / "three");
    const std::string sound = FormatRunRecord(Record(0, 5, 3));
    struct Case {
        const char* label;
        std::string name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"damaged", RunRecordName(5), text(sound.substr(0, sound.size() - 3)), "damaged: no line break"},
        {"other version", RunRecordName(5), text("ZEFT run record 9\n"), "of another version (9"},
        {"other sources", RunRecordName(5), text(FormatRunRecord(otherSources)), "from other source folders"},
        {"name and content apart", RunRecordName(4), text(sound), "not the one in its name"},
    };
    const std::vector<uint8_t> original = SequenceFrame(0, 1);
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string source = dir / ("s" + std::to_string(index)), out = dir / ("out" + std::to_string(index++));
        WriteSequence(source, 1, 0, 5);
        fs::create_directory(out);
        // The sources named by the record are these.
        std::string rewritten(c.bytes.begin(), c.bytes.end());
        for (size_t at; (at = rewritten.find(JobFolderText(one))) != std::string::npos;)
            rewritten.replace(at, JobFolderText(one).size(), JobFolderText(source));
        WriteFileBytes(out + kSep + c.name, std::vector<uint8_t>(rewritten.begin(), rewritten.end()));
        Result result = RunCli(Quote(source) + " " + Quote(two) + " " + Quote(out), errors);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "正常終了\n6\n");
        EXPECT_NE(Errors().find("ignoring the record " + JobFolderText(out) + c.name + ": "), std::string::npos)
            << Errors();
        EXPECT_NE(Errors().find(c.reason), std::string::npos) << Errors();
        EXPECT_NE(Errors().find("frames 00000000 to 00000005 found in SOURCE1"), std::string::npos) << Errors();
        for (int32_t n = 0; n <= 5; ++n) EXPECT_EQ(ReadFrame(out, n), AveragedFrame(0, n)) << n;
    }
}

// Every way a run in place ends against every way a user starts the next:
// each row ends with every frame averaged once, or fails where the first
// run failed, or is refused; the last two change no frame.
TEST(ZeftCliInPlace, NoStartAveragesAFrameTwiceAfterAnyEnd) {
    enum class End { Stop, KilledInCommit, TemporaryCopied, Failed, PastTheEnd, SubRangeAfterFailure, EndedEarly };
    // CommitFinished: the range given ends in the frame a cut left waiting
    // in its temporary; the run finishes that commit and has nothing else to do.
    enum class Outcome { Once, CommitFinished, FailsAgain, Refused };
    struct Start {
        const char* label;
        std::string arguments;  // in the row's folder; ONE is source 1 and the destination
    };
    const std::string dot = "." + kSep;
    const std::vector<Start> starts = {
        {"folders alone", "one two one"},
        {"same numbers", "one two one FIRST LAST"},
        {"other numbers", "one two one 0 OTHER"},
        {"the other order", "two one one"},
        {"relative ./", dot + "one " + dot + "two " + dot + "one"},
        {"a trailing separator and /.", "one" + kSep + ". two" + kSep + " one" + kSep},
        {"other numbers, ./ and a trailing separator", "one two " + dot + "one" + kSep + " 0 OTHER"},
#ifdef _WIN32
        {"letters in another case", "ONE two One"},
#else
        {"a link", "link two link"},
        {"a link, other numbers", "one two link 0 OTHER"},
#endif
    };
    struct Ending {
        const char* label;
        End end;
    };
    const Ending endings[] = {{"stop", End::Stop},
                              {"kill in a commit", End::KilledInCommit},
                              {"kill in a commit, its temporary copied away and back", End::TemporaryCopied},
                              {"failure", End::Failed},
                              {"range past the end", End::PastTheEnd},
                              {"failure, then a sub-range above it", End::SubRangeAfterFailure},
                              {"a range ended early", End::EndedEarly}};
    // Frame n averaged by a run whose reference (headers, row padding) was
    // frame reference of source sequence.
    const auto averagedBy = [](int32_t reference, int sequence, int32_t n) {
        std::vector<uint8_t> expected = SequenceFrame(reference, sequence);
        const std::vector<uint8_t> mean = AveragedFrame(reference, n), padded = SequenceFrame(reference, 1);
        for (size_t i = 0; i < expected.size(); ++i)
            if (mean[i] != padded[i]) expected[i] = mean[i];
        return expected;
    };
    TempDir dir;
    int row = 0;
    for (const Ending& ending : endings) {
        for (const Start& start : starts) {
            SCOPED_TRACE(std::string(ending.label) + ", then " + start.label);
            const std::string base = dir / ("row" + std::to_string(row++));
            fs::create_directory(base);
            const std::string one = base + kSep + "one", two = base + kSep + "two";
            WriteSequence(one, 1, 0, 5);
            WriteSequence(two, 2, 0, 5);
#ifndef _WIN32
            fs::create_directory_symlink(one, base + kSep + "link");
#endif
            struct WorkingDirectory {
                fs::path previous = fs::current_path();
                explicit WorkingDirectory(const fs::path& to) { fs::current_path(to); }
                ~WorkingDirectory() { fs::current_path(previous); }
            } inRow(base);
            const auto missing = [&](int32_t frame, const std::function<void()>& run) {
                fs::rename(two + kSep + FrameFileName(frame), base + kSep + "kept.bmp");
                run();
                fs::rename(base + kSep + "kept.bmp", two + kSep + FrameFileName(frame));
            };

            // The first run, in place, and where it leaves the frames: the
            // reference each averaged frame got, from the first run's first
            // frame on; a run that goes on after them starts at resumeAt.
            int32_t firstOfRun = 0, resumeAt = 3, last = 5;
            std::map<int32_t, int32_t> references = {{0, 0}, {1, 0}, {2, 0}};
            if (ending.end == End::Stop || ending.end == End::KilledInCommit || ending.end == End::TemporaryCopied) {
                std::map<int32_t, std::vector<uint8_t>> averages;
                for (int32_t n = 0; n <= 2; ++n) {
                    averages[n] = AveragedFrame(0, n);
                    WriteFileBytes(one + kSep + FrameFileName(n), averages[n]);
                }
                std::map<int32_t, std::string> temporaries;
                if (ending.end != End::Stop) {
                    // Frame 3 complete beside its place, its rename cut off.
                    const std::string temporary = one + kSep + "~zf00003.tmp";
                    averages[3] = AveragedFrame(0, 3);
                    WriteFileBytes(temporary, averages[3]);
                    if (ending.end == End::TemporaryCopied) {
                        fs::copy_file(temporary, base + kSep + "away.tmp");
                        fs::remove(temporary);
                        fs::copy_file(base + kSep + "away.tmp", temporary);
                    }
                    temporaries[3] = "~zf00003.tmp";
                    references[3] = 0;
                    resumeAt = 4;
                }
                PutLedger(JobFolderText(one), JobFolderText(two), averages, temporaries);
            } else if (ending.end == End::Failed) {
                missing(3, [&] { EXPECT_EQ(RunCli("one two one").status, 1); });
            } else if (ending.end == End::PastTheEnd) {
                last = 9;
                resumeAt = 6;
                references.insert({{3, 0}, {4, 0}, {5, 0}});
                EXPECT_EQ(RunCli("one two one 0 9").status, 1);
            } else if (ending.end == End::SubRangeAfterFailure) {
                missing(3, [&] { EXPECT_EQ(RunCli("one two one").status, 1); });
                EXPECT_EQ(RunCli("one two one 3 4").out, "正常終了\n5\n");
                references.insert({{3, 3}, {4, 3}});
                resumeAt = 5;
            } else {
                firstOfRun = 2;
                resumeAt = 4;
                references = {{2, 2}, {3, 2}};
                missing(4, [&] { EXPECT_EQ(RunCli("one two one 2 5").status, 1); });
            }

            std::string arguments = start.arguments;
            for (const auto& [word, number] : {std::pair<std::string, int32_t>{"FIRST", firstOfRun}, {"LAST", last},
                                              {"OTHER", resumeAt - 1}})
                if (const size_t at = arguments.find(word); at != std::string::npos)
                    arguments.replace(at, word.size(), std::to_string(number));
            const bool otherNumbers = start.arguments.find("OTHER") != std::string::npos;
            const bool numbers = start.arguments.find("LAST") != std::string::npos;
            // Without numbers the range is that of source 1, 0 to 5: every
            // frame averaged, or frames averaged that do not begin it, are asked about.
            const bool askedWithoutNumbers = ending.end == End::PastTheEnd || ending.end == End::EndedEarly;
            const bool cutInCommit = ending.end == End::KilledInCommit || ending.end == End::TemporaryCopied;
            const Outcome expected = otherNumbers && cutInCommit                       ? Outcome::CommitFinished
                                     : otherNumbers || (!numbers && askedWithoutNumbers) ? Outcome::Refused
                                     : ending.end == End::PastTheEnd                   ? Outcome::FailsAgain
                                                                                       : Outcome::Once;
            const int resumedSequence = start.arguments.rfind("two", 0) == 0 ? 2 : 1;

            std::map<int32_t, std::vector<uint8_t>> before;
            for (int32_t n = 0; n <= 5; ++n) before[n] = ReadFrame(one, n);
            const Result result = RunCli(arguments);
            switch (expected) {
                case Outcome::Refused:
                    EXPECT_EQ(result.status, 2) << result.out;
                    EXPECT_NE(result.out.find("は平均化済みです"), std::string::npos) << result.out;
                    break;
                case Outcome::FailsAgain:
                    EXPECT_EQ(result.status, 1) << result.out;
                    EXPECT_EQ(result.out.rfind("エラー\n元１のファイルが開けません\n", 0), 0u) << result.out;
                    break;
                case Outcome::Once:
                    EXPECT_EQ(result.status, 0) << result.out;
                    EXPECT_EQ(result.out, "正常終了\n6\n");
                    break;
                case Outcome::CommitFinished:
                    EXPECT_EQ(result.status, 0) << result.out;
                    EXPECT_EQ(result.out, "正常終了\n" + std::to_string(resumeAt) + "\n");
                    break;
            }
            if (expected != Outcome::Once && expected != Outcome::CommitFinished) {
                std::map<int32_t, std::vector<uint8_t>> after;
                for (int32_t n = 0; n <= 5; ++n) after[n] = ReadFrame(one, n);
                EXPECT_TRUE(after == before) << "no frame changed";
                continue;
            }
            std::set<std::string> names = InPlaceStateFiles();
            for (int32_t n = 0; n <= 5; ++n) {
                names.insert(FrameFileName(n));
                const auto reference = references.find(n);
                const bool left = n < firstOfRun || (expected == Outcome::CommitFinished && n >= resumeAt);
                const std::vector<uint8_t> once = left ? SequenceFrame(n, 1)
                                                  : reference != references.end()
                                                      ? AveragedFrame(reference->second, n)
                                                      : averagedBy(resumeAt, resumedSequence, n);
                EXPECT_EQ(ReadFrame(one, n), once) << "frame " << n;
            }
            EXPECT_EQ(Names(one), names) << "the ledger, no record, no temporary";
        }
    }
}

// Needs the job's check before frames are averaged again: the run asks,
// zeft-cli answers No unless --again was given. Frames 0 to 2 hold
// averages; a run of 1 to 2 would average them a second time.
// --check changes nothing and tells by the frames' bytes whether a run of
// the range would leave anything to do: what a split counts a part done by
// when it was requeued after its run ended.
TEST_F(ZeftCli, CheckTellsWhetherAnythingOfTheRangeIsLeft) {
    const std::string errors = dir / "errors.txt";
    WriteSequence(dir / "a", 1, 0, 2);
    WriteSequence(dir / "b", 2, 0, 2);
    ASSERT_EQ(RunCli(Folders("a") + " 0 1").status, 0);
    struct Case {
        const char* label;
        std::string arguments;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"in place, every frame averaged", Folders("a") + " 0 1 --check", 0, "2\n"},
        {"in place, a part of them", Folders("a") + " 1 1 --check", 0, "2\n"},
        {"in place, frame 2 not averaged", Folders("a") + " 0 2 --check", 3, "2\n"},
        {"into a folder of its own", Folders("out") + " 0 1 --check", 2, ""},
        {"in place, from another source 2", Quote(dir / "a") + " " + Quote(dir / "a") + " " + Quote(dir / "a") +
             " 0 1 --check", 3, "0\n"},
        {"not a range", Folders("a") + " 1 0 --check", 2, ""},
    };
    fs::create_directory(dir / "own");
    ASSERT_EQ(RunCli(Folders("own") + " 0 1").status, 0);
    for (const Case& c : cases) {
        Result result = RunCli(c.arguments, errors);
        EXPECT_EQ(result.status, c.status) << c.label;
        EXPECT_EQ(result.out, c.out) << c.label;
    }
    Result own = RunCli(Folders("own") + " 0 1 --check");
    EXPECT_EQ(own.status, 3) << "a folder of its own keeps no account of averages";
    EXPECT_EQ(own.out, "0\n");
    EXPECT_EQ(ReadFrame(dir / "a", 1), AveragedFrame(0, 1)) << "--check changed a frame";
    // Frame 1's bytes changed after its run: it is no longer its average.
    WriteFileBytes(dir / ("a" + kSep + FrameFileName(1)), SequenceFrame(1, 1));
    Result changed = RunCli(Folders("a") + " 0 1 --check");
    EXPECT_EQ(changed.status, 3);
    EXPECT_EQ(changed.out, "1\n");
}

TEST_F(ZeftCliRecord, RefusesToAverageAgainUnlessToldSo) {
    const std::string folders = Quote(one) + " " + Quote(two) + " " + Quote(one);
    Result refused = RunCli(folders + " 1 2", errors);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out.rfind("エラー\n", 0), 0u) << refused.out;
    EXPECT_NE(Errors().find("--again"), std::string::npos) << Errors();
    for (int32_t n = 0; n <= 5; ++n)
        EXPECT_EQ(ReadFrame(one, n), n < 3 ? AveragedFrame(0, n) : SequenceFrame(n, 1)) << "refused, frame " << n;

    Result again = RunCli(folders + " 1 2 --again", errors);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.out, "正常終了\n3\n");
    EXPECT_NE(ReadFrame(one, 1), AveragedFrame(0, 1)) << "averaged a second time, as asked";
}

#ifndef _WIN32
// A stop before the last frame (Ctrl-C, kill, scancel) exits 128 + the
// signal, so that `zeft-cli ... && next-step` does not go on; stdout keeps
// the job's message and the number to resume from.
TEST_F(ZeftCli, InterruptFinishesTheFrameInProgressThenStops) {
    BmpLayout layout;
    layout.width = 640;
    layout.height = 480;
    const std::vector<uint8_t> frame = BuildBmp(layout);
    for (int n = 0; n < 400; ++n) {
        WriteFileBytes(dir / ("a" + kSep + FrameFileName(n)), frame);
        WriteFileBytes(dir / ("b" + kSep + FrameFileName(n)), frame);
    }
    for (const auto& [signal, expected, name] :
         {std::tuple{SIGINT, 130, "SIGINT"}, std::tuple{SIGTERM, 143, "SIGTERM"}}) {
        SCOPED_TRACE(name);
        const std::string out = dir / ("out-" + std::to_string(signal)), errors = dir / "errors.txt";
        fs::create_directory(out);
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        pid_t child = fork();
        if (child == 0) {
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            const int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(errorFile, STDERR_FILENO);
            const std::string cli = CliPath();
            execl(cli.c_str(), cli.c_str(), (dir / "a").c_str(), (dir / "b").c_str(), out.c_str(), "0", "399",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(output[1]);
        while (!fs::exists(out + kSep + FrameFileName(2))) usleep(1000);
        kill(child, signal);
        std::string printed;
        char buffer[256];
        ssize_t n;
        while ((n = read(output[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<size_t>(n));
        close(output[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "killed instead of stopping";
        EXPECT_EQ(WEXITSTATUS(status), expected);
        ASSERT_EQ(printed.rfind("正常終了\n", 0), 0u) << printed;
        const int resumeAt = std::stoi(printed.substr(std::string("正常終了\n").size()));
        EXPECT_GT(resumeAt, 2);
        EXPECT_LT(resumeAt, 400) << "the run was not stopped";
        EXPECT_TRUE(fs::exists(out + kSep + FrameFileName(resumeAt - 1)));
        EXPECT_FALSE(fs::exists(out + kSep + FrameFileName(resumeAt)));
        const std::vector<uint8_t> bytes = ReadFileBytes(errors);
        EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("zeft-cli: stopped by "), std::string::npos);
    }
}
#endif

#ifdef _WIN32
// Frames on a file server, reached as a UNC path and as a mapped drive
// (tests/cli/network-paths makes both name one folder of this machine).
class ZeftCliOnAShare : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("ZEFT_NETWORK_PATHS") == nullptr) GTEST_SKIP() << "no share: run through ctest";
        WriteSequence(unc + "a", 1, 0, 3);
        WriteSequence(unc + "b", 2, 0, 3);
    }
    void TearDown() override {
        std::error_code ignored;
        for (const char* folder : {"a", "b", "out"}) fs::remove_all(Utf8Path(unc + folder), ignored);
    }

    const std::string unc = "\\\\zeft-server\\frames\\";
    const std::string drive = "Y:\\";
};

TEST_F(ZeftCliOnAShare, AveragesByUncPathAndMappedDrive) {
    const struct {
        const char* label;
        std::string arguments;
    } cases[] = {
        {"UNC paths", Quote(unc + "a") + " " + Quote(unc + "b") + " " + Quote(unc + "out") + " 0 3 --yes"},
        // Unquoted: a separator before a closing quote would escape it.
        {"mapped drive, range found", drive + "a " + drive + "b\\ " + drive + "out --yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Result result = RunCli(c.arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, "正常終了\n4\n");
        for (int32_t n = 0; n <= 3; ++n) EXPECT_EQ(ReadFrame(unc + "out", n), AveragedFrame(0, n)) << n;
        EXPECT_EQ(EntryCount(unc + "out"), 4u) << "temporaries or a record left behind";
        std::error_code ignored;
        fs::remove_all(Utf8Path(unc + "out"), ignored);
    }
}
// In place is a fact of the file system: the record of a run that failed
// in place protects its frames from a run that names the same folders the
// other way.
TEST_F(ZeftCliOnAShare, KnowsAFolderByEitherName) {
    Result failed = RunCli(drive + "a " + drive + "b " + Quote(unc + "a") + " 0 5");
    ASSERT_EQ(failed.status, 1) << failed.out;
    const std::string again = Quote(unc + "a") + " " + Quote(unc + "b") + " " + drive + "a\\ 0 3";
    Result refused = RunCli(again);
    EXPECT_EQ(refused.status, 2) << refused.out;
    EXPECT_NE(refused.out.find("00000000.bmp～00000003.bmp"), std::string::npos) << refused.out;
    for (int32_t n = 0; n <= 3; ++n) EXPECT_EQ(ReadFrame(unc + "a", n), AveragedFrame(0, n)) << n;
}
#endif

// Three sources and more: one run into the folder after --into, weighted.
class ZeftCliMany : public ::testing::Test {
protected:
    void SetUp() override {
        for (int s = 0; s < 4; ++s) {
            fs::create_directory(Source(s));
            for (int32_t n = 0; n < 3; ++n) WriteFrame(s, n);
        }
    }
    std::string Source(int s) const { return dir / ("s" + std::to_string(s + 1)); }
    std::string Sources(int count) const {
        std::string text;
        for (int s = 0; s < count; ++s) text += Quote(Source(s)) + " ";
        return text;
    }
    // 5x3 pixels (rows padded), each source's bytes its own.
    void WriteFrame(int s, int32_t n, const std::string& name = "") const {
        BmpLayout layout;
        layout.width = 5;
        layout.height = s == 1 ? -3 : 3;  // source 2 stored top-down
        const uint32_t stride = RowStride(5, 24);
        for (uint32_t i = 0; i < stride * 3; ++i) layout.pixels.push_back(uint8_t((i * (37 + 11 * s) + 101 * n + 7 * s) % 256));
        WriteFileBytes(Source(s) + kSep + (name.empty() ? FrameFileName(n) : name), BuildBmp(layout));
    }
    // The floor of the weighted mean of each pixel byte, rows top first, by
    // loading every source (the test's own decoding of the BMP files).
    void ExpectMean(const std::string& folder, int32_t n, const std::vector<uint32_t>& weights,
                    const std::vector<std::vector<uint8_t>>& sources, const std::string& name = "") const {
        TBitmap out;
        out.LoadFromFile(folder + kSep + (name.empty() ? FrameFileName(n) : name));
        std::vector<TBitmap> loaded(sources.size());
        uint64_t total = 0;
        for (size_t s = 0; s < sources.size(); ++s) {
            loaded[s].LoadFromBytes(sources[s].data(), sources[s].size());
            total += weights[s];
        }
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t x = 0; x < 15; ++x) {
                uint64_t sum = 0;
                for (size_t s = 0; s < sources.size(); ++s) sum += uint64_t(weights[s]) * loaded[s].ScanLine(y)[x];
                ASSERT_EQ(out.ScanLine(y)[x], sum / total) << folder << " frame " << n << " row " << y << " byte " << x;
            }
    }
    std::vector<std::vector<uint8_t>> Frames(int count, int32_t n) const {
        std::vector<std::vector<uint8_t>> frames;
        for (int s = 0; s < count; ++s) frames.push_back(ReadFrame(Source(s), n));
        return frames;
    }
    std::vector<std::vector<uint8_t>> Frames(const std::vector<std::string>& names) const {
        std::vector<std::vector<uint8_t>> frames;
        for (size_t s = 0; s < names.size(); ++s) frames.push_back(ReadFileBytes(Source(int(s)) + kSep + names[s]));
        return frames;
    }
    std::string Errors() const {
        const std::vector<uint8_t> bytes = ReadFileBytes(errors);
        return std::string(bytes.begin(), bytes.end());
    }

    TempDir dir;
    const std::string errors = dir / "errors.txt";
};

TEST_F(ZeftCliMany, AveragesEverySourceWithItsWeightInOneRun) {
    const struct {
        const char* label;
        int sources;
        std::string weights;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"three", 3, "", {1, 1, 1}},
        {"three, 100 100 200 samples", 3, " --weights 100,100,200", {1, 1, 2}},
        {"four, 1 2 3 4", 4, " --weights 1,2,3,4", {1, 2, 3, 4}},
        {"two weighted 1:2", 2, " --weights 1,2", {1, 2}},
    };
    int out = 0;
    for (const auto& c : cases) {
        const std::string destination = dir / ("out" + std::to_string(out++));
        Result result = RunCli(Sources(c.sources) + "--into " + Quote(destination) + " 0 2 --yes" + c.weights);
        EXPECT_EQ(result.status, 0) << c.label;
        EXPECT_EQ(result.out, "正常終了\n3\n") << c.label;
        for (int32_t n = 0; n < 3; ++n) ExpectMean(destination, n, c.expected, Frames(c.sources, n));
    }
    // Two sources read as ever, with --into or without: the same bytes.
    EXPECT_EQ(RunCli(Sources(2) + Quote(dir / "plain") + " --yes").status, 0);
    EXPECT_EQ(RunCli(Sources(2) + "--into " + Quote(dir / "into") + " --yes").status, 0);
    EXPECT_EQ(RunCli(Sources(2) + "--into " + Quote(dir / "equal") + " --yes --weights 3,3").status, 0);
    for (int32_t n = 0; n < 3; ++n) {
        EXPECT_EQ(ReadFrame(dir / "into", n), ReadFrame(dir / "plain", n));
        EXPECT_EQ(ReadFrame(dir / "equal", n), ReadFrame(dir / "plain", n));
    }
}

TEST_F(ZeftCliMany, RefusesWhatItCannotUseAndNamesTheSource) {
    for (const std::string& usage :
         {Sources(3) + Quote(dir / "out"), Sources(1) + "--into " + Quote(dir / "out"),
          Sources(3) + "--into " + Quote(dir / "out") + " 0", Sources(3) + "--into " + Quote(dir / "out") + " --weights 1,2",
          Sources(3) + "--into " + Quote(dir / "out") + " --weights 1,0,1",
          Sources(3) + "--into " + Quote(dir / "out") + " --weights 1,,1",
          Sources(3) + "--into " + Quote(dir / "out") + " --weights 1,2,3,",
          Sources(2) + "--into " + Quote(dir / "out") + " --weights 4294967295,1",
          Sources(3) + "--into " + Quote(dir / "out") + " --weights 1,2,3 --weights 1,2,3"}) {
        Result result = RunCli(usage);
        EXPECT_EQ(result.status, 64) << usage;
        EXPECT_EQ(result.out, "") << usage;
    }
    Result missing = RunCli(Sources(2) + Quote(dir / "none") + " --into " + Quote(dir / "out") + " 0 2 --yes", errors);
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, "エラー\n元３のディレクトリが見つかりません\n0\n");
    EXPECT_NE(Errors().find(JobFolderText(dir / "none") + ": no such folder (元３のディレクトリが見つかりません)"),
              std::string::npos)
        << Errors();
    fs::remove(Source(3) + kSep + FrameFileName(1));
    Result unreadable = RunCli(Sources(4) + "--into " + Quote(dir / "out") + " 0 2 --yes", errors);
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_EQ(unreadable.out, "エラー\n元４のファイルが開けません\n1\n");
    EXPECT_NE(Errors().find(JobFolderText(Source(3)) + FrameFileName(1) +
                            ": no such file, or unreadable (元４のファイルが開けません)"),
              std::string::npos)
        << Errors();
    EXPECT_FALSE(fs::exists(dir / ("out" + kSep + FrameFileName(1))));
}

// A run of three cut short resumes from its record; a record of other
// sources or weights is another run's.
TEST_F(ZeftCliMany, ResumesARunOfThreeSources) {
    const std::string out = dir / "out";
    fs::remove(Source(2) + kSep + FrameFileName(1));
    EXPECT_EQ(RunCli(Sources(3) + "--into " + Quote(out) + " --yes --weights 1,1,2").status, 1);
    WriteFrame(2, 1);
    Result other = RunCli(Sources(3) + "--into " + Quote(out) + " --weights 1,1,3", errors);
    EXPECT_NE(Errors().find("from other sources, weights or frame names"), std::string::npos) << Errors();
    EXPECT_EQ(other.status, 0);
    fs::remove_all(out);
    fs::remove(Source(2) + kSep + FrameFileName(1));
    EXPECT_EQ(RunCli(Sources(3) + "--into " + Quote(out) + " --yes --weights 1,1,2").status, 1);
    WriteFrame(2, 1);
    Result resumed = RunCli(Sources(3) + "--into " + Quote(out) + " --weights 2,2,4", errors);
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.out, "正常終了\n3\n");
    EXPECT_NE(Errors().find("resuming the run of frames 00000000 to 00000002 at frame 00000001"), std::string::npos)
        << Errors();
    for (int32_t n = 0; n < 3; ++n) ExpectMean(out, n, {1, 1, 2}, Frames(3, n));
    EXPECT_EQ(Names(out).size(), 3u);
}

// In place with three sources: averaged once; the same sources and weights
// again, in another order, are refused unless --again; the ledger knows.
TEST_F(ZeftCliMany, InPlaceWithThreeSourcesAveragesOnce) {
    std::vector<std::vector<std::vector<uint8_t>>> before;
    for (int32_t n = 0; n < 3; ++n) before.push_back(Frames(3, n));
    const std::string into = " --into " + Quote(Source(1));
    Result first = RunCli(Sources(3) + into + " --weights 1,2,1");
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, "正常終了\n3\n");
    std::vector<std::vector<uint8_t>> after;
    for (int32_t n = 0; n < 3; ++n) {
        after.push_back(ReadFrame(Source(1), n));
        const std::string kept = dir / "kept";
        fs::create_directories(kept);
        WriteFileBytes(kept + kSep + FrameFileName(n), after.back());
        ExpectMean(kept, n, {1, 2, 1}, before[size_t(n)]);
    }
    Result again = RunCli(Quote(Source(2)) + " " + Quote(Source(1)) + " " + Quote(Source(0)) + into + " --weights 1,2,1");
    EXPECT_EQ(again.status, 2);
    EXPECT_NE(again.out.find("は平均化済みです"), std::string::npos) << again.out;
    for (int32_t n = 0; n < 3; ++n) EXPECT_EQ(ReadFrame(Source(1), n), after[size_t(n)]);
    Result told = RunCli(Sources(3) + into + " --weights 1,2,1 --again");
    EXPECT_EQ(told.status, 0);
    EXPECT_TRUE(fs::exists(Source(1) + kSep + kLedgerName));
}

// Renderers' names: each source its own prefix and padding, paired by the
// frame numbers; the outputs named as source 1's frames.
class ZeftCliNames : public ZeftCliMany {
protected:
    void SetUp() override {}
    // Frames first .. last of each source under its pattern ("%" for the number).
    void WriteNamed(const std::vector<std::string>& patterns, int32_t first, int32_t last,
                    std::initializer_list<int32_t> missing = {}) const {
        for (size_t s = 0; s < patterns.size(); ++s) {
            fs::create_directories(Source(int(s)));
            for (int32_t n = first; n <= last; ++n)
                if (std::find(missing.begin(), missing.end(), n) == missing.end() || s != 0)
                    WriteFrame(int(s), n, Named(patterns[s], n));
        }
    }
    static std::string Named(const std::string& pattern, int32_t n) {
        FrameNaming naming;
        EXPECT_TRUE(ParseFramePattern(pattern, naming)) << pattern;
        return naming.Name(n);
    }
    void ExpectMeans(const std::string& out, const std::vector<std::string>& patterns, int32_t first, int32_t last,
                     const std::vector<uint32_t>& weights) const {
        for (int32_t n = first; n <= last; ++n) {
            std::vector<std::string> names;
            for (const std::string& pattern : patterns) names.push_back(Named(pattern, n));
            ExpectMean(out, n, weights, Frames(names), names[0]);
        }
    }
};

TEST_F(ZeftCliNames, AveragesSequencesAsRenderersNameThem) {
    const struct {
        const char* label;
        std::vector<std::string> patterns;
        int32_t first, last;
    } cases[] = {
        {"Blender's 0001, 1-based", {"####.bmp", "####.bmp"}, 1, 3},
        {"a prefix, other prefixes and paddings", {"shot.####.bmp", "take2_##.bmp", "s3.%d.bmp"}, 1, 3},
        {"one digit, past nine", {"name_#.bmp", "name_#.bmp", "name_#.bmp"}, 8, 11},
        {"two, three and ten digits", {"f%02d.bmp", "f%03d.bmp", "f##########.bmp"}, 98, 101},
        {"the job's own names", {"%08d.bmp", "%08d.bmp"}, 41, 42},
    };
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (int s = 0; s < 3; ++s) fs::remove_all(Source(s));
        WriteNamed(c.patterns, c.first, c.last);
        const std::string out = dir / ("out" + std::to_string(run++));
        std::string sources;
        for (size_t s = 0; s < c.patterns.size(); ++s) sources += Quote(Source(int(s))) + " ";
        Result result = RunCli(sources + "--into " + Quote(out) + " --yes", errors);
        EXPECT_EQ(result.status, 0) << Errors();
        EXPECT_EQ(result.out, "正常終了\n" + std::to_string(c.last + 1) + "\n");
        EXPECT_EQ(Names(out).size(), size_t(c.last - c.first + 1));
        ExpectMeans(out, c.patterns, c.first, c.last, std::vector<uint32_t>(c.patterns.size(), 1));
    }
}

TEST_F(ZeftCliNames, AGapEndsTheRunAtTheMissingFrame) {
    WriteNamed({"shot.####.bmp", "shot.####.bmp", "shot.####.bmp"}, 1, 5, {3});
    Result result = RunCli(Sources(3) + "--into " + Quote(dir / "out") + " --yes", errors);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "エラー\n元１のファイルが開けません\n3\n");
    EXPECT_NE(Errors().find(JobFolderText(Source(0)) + "shot.0003.bmp: no such file"), std::string::npos) << Errors();
    ExpectMeans(dir / "out", {"shot.####.bmp", "shot.####.bmp", "shot.####.bmp"}, 1, 2, {1, 1, 1});
    EXPECT_FALSE(fs::exists(dir / ("out" + kSep + "shot.0003.bmp")));
}

// Two sequences in source 1: a pattern chooses, in either form.
TEST_F(ZeftCliNames, APatternChoosesAmongSequences) {
    WriteNamed({"beauty.####.bmp", "beauty.####.bmp"}, 1, 2);
    for (int32_t n = 1; n <= 2; ++n) WriteFrame(0, n, Named("depth.####.bmp", n));
    Result several = RunCli(Sources(2) + "--into " + Quote(dir / "out") + " --yes", errors);
    EXPECT_EQ(several.status, 2);
    EXPECT_EQ(several.out, "エラー\n元１に複数の連番のファイルがあります\n");
    EXPECT_NE(Errors().find("holds several numbered sequences (beauty.####.bmp, depth.####.bmp); --names chooses one"),
              std::string::npos)
        << Errors();
    EXPECT_FALSE(fs::exists(dir / "out"));
    for (const char* pattern : {"beauty.####.bmp", "beauty.%04d.bmp"}) {
        const std::string out = dir / (std::string("out-") + (pattern[7] == '#' ? "hash" : "printf"));
        Result chosen = RunCli(Sources(2) + "--into " + Quote(out) + " --yes --names " + Quote(pattern));
        EXPECT_EQ(chosen.status, 0) << pattern;
        ExpectMeans(out, {"beauty.####.bmp", "beauty.####.bmp"}, 1, 2, {1, 1});
        EXPECT_EQ(Names(out).size(), 2u) << pattern;
    }
}

// Three sources under renderers' names, cut short: the resume names the
// frames as the first run did.
TEST_F(ZeftCliNames, ResumesThreeSources) {
    const std::vector<std::string> patterns = {"shot.####.bmp", "take_##.bmp", "shot.####.bmp"};
    WriteNamed(patterns, 1, 4);
    fs::remove(Source(1) + kSep + Named(patterns[1], 3));
    const std::string out = dir / "out";
    Result cut = RunCli(Sources(3) + "--into " + Quote(out) + " --yes --weights 1,2,3");
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.out, "エラー\n元２のファイルが開けません\n3\n");
    WriteFrame(1, 3, Named(patterns[1], 3));
    Result resumed = RunCli(Sources(3) + "--into " + Quote(out) + " --weights 1,2,3", errors);
    EXPECT_EQ(resumed.status, 0);
    EXPECT_NE(Errors().find("at frame 00000003"), std::string::npos) << Errors();
    EXPECT_EQ(Names(out).size(), 4u);
    ExpectMeans(out, patterns, 1, 4, {1, 2, 3});
}

// In place over renderers' names as over the job's own: the ledger keys the
// frames by their names as written. A run cut short resumes after the frames
// it put in place, a second run asks (and --again averages again), and no
// frame is averaged twice or left out.
TEST_F(ZeftCliNames, InPlaceOverRenderersNamesAveragesEachFrameOnce) {
    const struct {
        const char* label;
        std::vector<std::string> patterns;
        int into;         // the source whose frames are replaced
        int32_t cutAt;    // source 2's frame missing in a first run; 0 for none
        std::string weights;
        std::vector<uint32_t> expected;
    } cases[] = {
        {"a plain run into source 1", {"shot.####.bmp", "take_##.bmp"}, 0, 0, "", {1, 1}},
        {"into source 2, Blender's 0001", {"shot.####.bmp", "####.bmp"}, 1, 0, " --weights 1,3", {1, 3}},
        {"resumed after a stop", {"shot.####.bmp", "take_##.bmp"}, 0, 3, "", {1, 1}},
        {"three sources, resumed", {"####.bmp", "take_##.bmp", "s3.%d.bmp"}, 0, 2, " --weights 1,2,3", {1, 2, 3}},
        {"three sources into source 3", {"shot.####.bmp", "take_##.bmp", "s3.%d.bmp"}, 2, 0, " --weights 2,1,1",
         {2, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (int s = 0; s < 3; ++s) fs::remove_all(Source(s));
        WriteNamed(c.patterns, 1, 4);
        const int count = int(c.patterns.size());
        const std::string folder = Source(c.into);
        std::vector<std::vector<std::vector<uint8_t>>> before;
        std::vector<std::string> replaced;
        for (int32_t n = 1; n <= 4; ++n) {
            std::vector<std::string> names;
            for (const std::string& pattern : c.patterns) names.push_back(Named(pattern, n));
            before.push_back(Frames(names));
            replaced.push_back(names[size_t(c.into)]);
        }
        const std::string run = Sources(count) + "--into " + Quote(folder) + c.weights;
        if (c.cutAt != 0) {
            fs::remove(Source(1) + kSep + Named(c.patterns[1], c.cutAt));
            Result cut = RunCli(run, errors);
            EXPECT_EQ(cut.status, 1) << Errors();
            EXPECT_EQ(cut.out, "エラー\n元２のファイルが開けません\n" + std::to_string(c.cutAt) + "\n");
            WriteFrame(1, c.cutAt, Named(c.patterns[1], c.cutAt));
        }
        Result result = RunCli(run, errors);
        EXPECT_EQ(result.status, 0) << Errors();
        EXPECT_EQ(result.out, "正常終了\n5\n");
        if (c.cutAt > 1) {
            EXPECT_NE(Errors().find("resuming at frame " + FrameNumberText(c.cutAt)), std::string::npos) << Errors();
        }
        std::set<std::string> frames;
        for (const std::string& name : Names(folder))
            if (name[0] != '.') frames.insert(name);  // the ledger, and on Windows the folder's lock
        EXPECT_EQ(frames, std::set<std::string>(replaced.begin(), replaced.end()));
        std::vector<std::vector<uint8_t>> after;
        for (int32_t n = 1; n <= 4; ++n) {
            ExpectMean(folder, n, c.expected, before[size_t(n - 1)], replaced[size_t(n - 1)]);
            after.push_back(ReadFileBytes(folder + kSep + replaced[size_t(n - 1)]));
        }

        Result check = RunCli(Sources(count) + "--into " + Quote(folder) + " 1 4" + c.weights + " --check", errors);
        EXPECT_EQ(check.status, 0) << "--check: " << Errors();
        Result asked = RunCli(run, errors);
        EXPECT_EQ(asked.status, 2) << asked.out;
        EXPECT_NE(asked.out.find(replaced.front() + "～" + replaced.back() + "\nは平均化済みです"), std::string::npos)
            << asked.out;
        for (int32_t n = 1; n <= 4; ++n) EXPECT_EQ(ReadFileBytes(folder + kSep + replaced[size_t(n - 1)]), after[size_t(n - 1)]);
        Result again = RunCli(run + " --again", errors);
        EXPECT_EQ(again.status, 0) << Errors();
        for (int32_t n = 1; n <= 4; ++n) {
            std::vector<std::vector<uint8_t>> sources = before[size_t(n - 1)];
            sources[size_t(c.into)] = after[size_t(n - 1)];
            ExpectMean(folder, n, c.expected, sources, replaced[size_t(n - 1)]);
        }
    }
}

// In place on a source other than the first, whose frames have the job's
// own names: its own frames are replaced, under its own names, though
// source 1's are a renderer's.
TEST_F(ZeftCliNames, InPlaceReplacesTheFramesOfTheSourceItIs) {
    const std::vector<std::string> patterns = {"shot.####.bmp", "%08d.bmp"};
    WriteNamed(patterns, 1, 2);
    std::vector<std::vector<std::vector<uint8_t>>> before;
    for (int32_t n = 1; n <= 2; ++n) before.push_back(Frames({Named(patterns[0], n), Named(patterns[1], n)}));
    Result result = RunCli(Sources(2) + "--into " + Quote(Source(1)) + " --weights 1,3");
    EXPECT_EQ(result.status, 0) << result.out;
    std::set<std::string> frames;
    for (const std::string& name : Names(Source(1)))
        if (name[0] != '.') frames.insert(name);  // the ledger, and on Windows the folder's lock
    EXPECT_EQ(frames, (std::set<std::string>{FrameFileName(1), FrameFileName(2)}));
    EXPECT_TRUE(fs::exists(Source(1) + kSep + kLedgerName));
    for (int32_t n = 1; n <= 2; ++n) ExpectMean(Source(1), n, {1, 3}, before[size_t(n - 1)], Named(patterns[1], n));
}

// --check answers for exactly the run given: its sources, weights and
// names. Source 2 (the job's own names) is replaced in place by the weighted
// mean of three; source 1 and 3 are a renderer's (shot.0001.bmp ..).
TEST_F(ZeftCliNames, CheckAnswersForTheRunOfTheseSourcesWeightsAndNames) {
    const std::vector<std::string> patterns = {"shot.####.bmp", "%08d.bmp", "shot.####.bmp"};
    WriteNamed(patterns, 1, 3);
    const std::string s1 = Quote(Source(0)), s2 = Quote(Source(1)), s3 = Quote(Source(2));
    const std::string intoS2 = " --into " + s2 + " 1 2";
    ASSERT_EQ(RunCli(s1 + " " + s2 + " " + s3 + intoS2 + " --weights 1,2,1").status, 0);
    const std::vector<std::vector<uint8_t>> averaged = {ReadFrame(Source(1), 1), ReadFrame(Source(1), 2)};
    fs::create_directories(dir / "out");
    const struct {
        const char* label;
        std::string arguments;
        int status;
        std::string out;
        std::string said = "";
    } cases[] = {
        {"the run's own sources and weights", s1 + " " + s2 + " " + s3 + intoS2 + " --weights 1,2,1", 0, "3\n"},
        {"the same, a pattern given, in another order", s3 + " " + s2 + " " + s1 + intoS2 +
             " --weights 1,2,1 --names shot.%04d.bmp", 0, "3\n"},
        {"the same weights doubled", s1 + " " + s2 + " " + s3 + intoS2 + " --weights 2,4,2", 0, "3\n"},
        {"frame 3 not averaged", s1 + " " + s2 + " " + s3 + " --into " + s2 + " 1 3 --weights 1,2,1", 3, "3\n"},
        {"other weights", s1 + " " + s2 + " " + s3 + intoS2 + " --weights 1,1,1", 3, "1\n"},
        {"without source 3", s1 + " " + s2 + intoS2 + " --weights 1,2", 3, "1\n"},
        {"into a folder of its own", s1 + " " + s2 + " " + s3 + " --into " + Quote(dir / "out") + " 1 2", 3, "1\n"},
        {"in place over a renderer's names, not averaged there", s1 + " " + s2 + " " + s3 + " --into " + s1 + " 1 2", 3,
         "1\n", "shot.0001.bmp: left to do"},
        {"a source missing", s1 + " " + s2 + " " + Quote(dir / "none") + intoS2, 2, "", "none" + kSep + ": no such folder"},
        {"weights of another count", s1 + " " + s2 + " " + s3 + intoS2 + " --weights 1,2", 64, ""},
    };
    for (const auto& c : cases) {
        Result result = RunCli(c.arguments + " --check", errors);
        EXPECT_EQ(result.status, c.status) << c.label << "\n" << Errors();
        EXPECT_EQ(result.out, c.out) << c.label;
        EXPECT_NE(Errors().find(c.said), std::string::npos) << c.label << "\n" << Errors();
    }
    for (int32_t n = 1; n <= 2; ++n) EXPECT_EQ(ReadFrame(Source(1), n), averaged[size_t(n - 1)]) << "--check changed a frame";
}

// PNG renders through the job: three weighted 16-bit sources against the
// floor of the exact mean, and a later source's damaged frame named by its number.
TEST_F(ZeftCliNames, WeighsCodedFramesAndNamesTheSourceThatFails) {
    const std::vector<std::string> patterns = {"####.png", "####.png", "####.png"};
    std::vector<std::vector<uint16_t>> samples;
    for (int s = 0; s < 3; ++s) {
        fs::create_directories(Source(s));
        PngRecipe recipe;
        recipe.width = 4;
        recipe.height = 3;
        recipe.bitDepth = 16;
        recipe.colorType = 6;
        for (int i = 0; i < 4 * 3 * 4; ++i) recipe.samples.push_back(uint16_t((i * 7919 + s * 104729 + 13) % 65536));
        samples.push_back(recipe.samples);
        WriteFileBytes(Source(s) + kSep + "0001.png", WritePng(recipe));
    }
    Result result = RunCli(Sources(3) + "--into " + Quote(dir / "out") + " --yes --weights 3,1,5");
    EXPECT_EQ(result.status, 0) << result.out;
    PngRecipe out;
    ASSERT_TRUE(ReadPng(ReadFileBytes(dir / ("out" + kSep + "0001.png")), out));
    ASSERT_EQ(out.samples.size(), samples[0].size());
    for (size_t i = 0; i < out.samples.size(); ++i)
        ASSERT_EQ(out.samples[i], (3 * uint64_t(samples[0][i]) + samples[1][i] + 5 * uint64_t(samples[2][i])) / 9) << i;

    std::vector<uint8_t> cut = ReadFileBytes(Source(2) + kSep + "0001.png");
    cut.resize(cut.size() / 2);  // the image data ends early
    WriteFileBytes(Source(2) + kSep + "0001.png", cut);
    Result refused = RunCli(Sources(3) + "--into " + Quote(dir / "out2") + " --yes", errors);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, "エラー\n元３のファイルが開けません\n00000001\n");
    EXPECT_NE(Errors().find(JobFolderText(Source(2)) + "0001.png: no such file, or unreadable (元３のファイルが開けません)"),
              std::string::npos)
        << Errors();
}

}  // namespace
