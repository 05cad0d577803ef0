#include "CliTexts.h"

#include "core/PathText.h"
#include "framework/SysUtils.h"
#include "platform/FileSystem.h"

namespace cli {
namespace {

// What a message is about, as the line names it.
enum class About { Source1, Source2, Destination, Source1Frame, Source2Frame, BothFrames, DestinationFrame,
                   Number, RootFolder, SourceN, SourceNFrame };

struct Meaning {
    const char* japanese;  // the job's text after "エラー\n"
    About about;
    const char* english;
};

const Meaning kMeanings[] = {
    {"ルートディレクトリは使用できません", About::RootFolder, "a root folder cannot be used"},
    {"元１のディレクトリが見つかりません", About::Source1, "no such folder"},
    {"元２のディレクトリが見つかりません", About::Source2, "no such folder"},
    {"先ディレクトリが有りません", About::Destination, "no such folder; --yes creates it"},
    {"ディレクトリが作成出来ません", About::Destination, "cannot create the folder"},
    {"ファイル名は８桁の数字を指定してください", About::Number, "not a frame number: digits, 0 or more"},
    {"元１のファイルが開けません", About::Source1Frame, "no such file, or unreadable"},
    {"元２のファイルが開けません", About::Source2Frame, "no such file, or unreadable"},
    {"ファイル元１が24bit色ではありません", About::Source1Frame, "not a 24-bit BMP file"},
    {"ファイル元２が24bit色ではありません", About::Source2Frame, "not a 24-bit BMP file"},
    {"画像の高さが違います", About::BothFrames, "heights differ from the first frame's"},
    {"画像の幅が違います", About::BothFrames, "widths differ from the first frame's"},
    {"ファイルが書き込めません", About::DestinationFrame, "cannot write this file or the run's record beside it"},
    {"ファイル元１の色形式には対応していません", About::Source1Frame, "a kind of samples that cannot be averaged"},
    {"ファイル元２の色形式には対応していません", About::Source2Frame, "a kind of samples that cannot be averaged"},
    {"画像の色形式が違います", About::BothFrames, "the two frames' kinds of samples differ"},
    {"画像の向きが違います", About::BothFrames, "the two frames are stored in different orientations"},
    {"画像のデータ範囲が違います", About::BothFrames,
     "the two frames' data windows lie in different places in the picture"},
    {"元１に複数の形式のファイルがあります", About::Source1, "holds frames of several formats; --format chooses one"},
    {"元１のディレクトリに番号のBMPファイル（00000000.bmp など）がありません", About::Source1,
     "holds no numbered frame (00000000.bmp and so on)"},
    {"処理を続けられません", About::DestinationFrame, "the run cannot go on at this frame"},
};

// The messages that name a source after the second by its number ("元３"):
// the text before the number and after it.
struct NumberedMeaning {
    const char* before;
    const char* after;
    About about;
    const char* english;
};

const NumberedMeaning kNumberedMeanings[] = {
    {"元", "のディレクトリが見つかりません", About::SourceN, "no such folder"},
    {"元", "のファイルが開けません", About::SourceNFrame, "no such file, or unreadable"},
    {"ファイル元", "が24bit色ではありません", About::SourceNFrame, "not a 24-bit BMP file"},
    {"ファイル元", "の色形式には対応していません", About::SourceNFrame, "a kind of samples that cannot be averaged"},
    {"元", "に複数の連番のファイルがあります", About::SourceN, "holds several numbered sequences; --names chooses SOURCE1's"},
};

// The source number a numbered message names (1 for "元１"), or 0.
size_t SourceNumberOf(const std::string& text, const NumberedMeaning& meaning) {
    const std::string before = meaning.before, after = meaning.after;
    if (text.size() <= before.size() + after.size() || text.compare(0, before.size(), before) != 0 ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
        return 0;
    const std::string digits = text.substr(before.size(), text.size() - before.size() - after.size());
    static const std::string kFullWidthZero = "０";  // 3 bytes in UTF-8, the others follow it
    size_t number = 0;
    for (size_t i = 0; i + kFullWidthZero.size() <= digits.size(); i += kFullWidthZero.size()) {
        const std::string digit = digits.substr(i, kFullWidthZero.size());
        if (digit.compare(0, 2, kFullWidthZero, 0, 2) != 0) return 0;
        const int value = uint8_t(digit[2]) - uint8_t(kFullWidthZero[2]);
        if (value < 0 || value > 9) return 0;
        number = number * 10 + size_t(value);
    }
    return digits.size() % kFullWidthZero.size() == 0 ? number : 0;
}

// The job's message for frames averaged in place already: "エラー\n" SPAN this.
const char kAlreadyAveraged[] = "\nは平均化済みです";
// Its two questions: the destination missing, and SPAN this.
const char kCreateQuestion[] = "先ディレクトリが有りません\n作成しますか？";
const char kAveragedAgainQuestion[] = " は平均化済みです\nもう一度平均化しますか？";

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}
const char kErrorHeading[] = "エラー\n";

// A source's frame under its own names (index 0 for source 1; the
// destination's are source 1's).
std::string FramePath(const std::string& folder, const std::string& number, const RunSubject& run, size_t source = 0) {
    int32_t frame = 0;
    if (!TryStrToInt(number, frame) || frame < 0) return folder;
    if (source < run.names.size()) return folder + run.names[source].Name(frame);
    return folder + FrameFileName(frame, run.format);
}

std::string SourceFolder(const RunSubject& run, size_t source) {
    if (source == 0) return run.source1;
    if (source == 1) return run.source2;
    return source - 2 < run.more.size() ? run.more[source - 2] : run.destination;
}

bool IsRoot(const std::string& folder) {
    return StripTrailingSeparator(folder, platform::kPathSeparator, &platform::IsAnsiLeadByte).size() <= 3;
}

// source: the index of the source a numbered message names.
std::string Subject(About about, const RunSubject& run, size_t source = 0) {
    switch (about) {
        case About::Source1: return run.source1;
        case About::Source2: return run.source2;
        case About::SourceN: return SourceFolder(run, source);
        case About::Destination: return run.destination;
        case About::Source1Frame: return FramePath(run.source1, run.frame, run);
        case About::Source2Frame: return FramePath(run.source2, run.frame, run, 1);
        case About::SourceNFrame: return FramePath(SourceFolder(run, source), run.frame, run, source);
        case About::BothFrames: {
            // "a and b", "a, b and c": every source's frame.
            std::string frames = FramePath(run.source1, run.frame, run);
            for (size_t i = 1; i < run.more.size() + 2; ++i)
                frames += (i + 1 == run.more.size() + 2 ? " and " : ", ") + FramePath(SourceFolder(run, i), run.frame, run, i);
            return frames;
        }
        case About::DestinationFrame: return FramePath(run.destination, run.frame, run);
        case About::Number: {
            // The job judges FIRST before LAST.
            int32_t number = 0;
            if (!TryStrToInt(run.first, number) || number < 0) return "FIRST \"" + run.first + "\"";
            return "LAST \"" + run.last + "\"";
        }
        case About::RootFolder:
            for (const std::string* folder : {&run.source1, &run.source2, &run.destination})
                if (IsRoot(*folder)) return *folder;
            for (const std::string& folder : run.more)
                if (IsRoot(folder)) return folder;
            return run.destination;
    }
    return run.destination;
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

std::string ErrorLine(const std::string& message, const RunSubject& subject) {
    std::string text = message;
    if (text.compare(0, sizeof kErrorHeading - 1, kErrorHeading) == 0) text.erase(0, sizeof kErrorHeading - 1);
    const std::string averaged = kAlreadyAveraged;
    if (EndsWith(text, averaged)) {
        // SPAN is "00000001.bmp～00000004.bmp": the frames of DEST it names.
        const std::string span = text.substr(0, text.size() - averaged.size());
        return "zeft-cli: " + subject.destination + span + ": averaged in place already; --again averages again (" +
               OneLine(text) + ")";
    }
    for (const Meaning& meaning : kMeanings)
        if (text == meaning.japanese)
            return "zeft-cli: " + Subject(meaning.about, subject) + ": " + meaning.english + " (" + text + ")";
    for (const NumberedMeaning& meaning : kNumberedMeanings)
        if (const size_t number = SourceNumberOf(text, meaning))
            return "zeft-cli: " + Subject(meaning.about, subject, number - 1) + ": " + meaning.english + " (" + text +
                   ")";
    return "zeft-cli: " + subject.destination + ": " + OneLine(text);
}

std::string QuestionLine(const std::string& question, const RunSubject& subject) {
    if (question == kCreateQuestion)
        return "zeft-cli: " + subject.destination + ": no such folder; create it? (" + OneLine(question) + ")";
    const std::string again = kAveragedAgainQuestion;
    if (EndsWith(question, again))
        return "zeft-cli: " + subject.destination + question.substr(0, question.size() - again.size()) +
               ": averaged in place already; average them again? (" + OneLine(question) + ")";
    return "zeft-cli: " + OneLine(question);
}

}  // namespace cli
