// The window's text rules that need no window: how label captions break
// into lines, and how field texts reach the job's code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "framework/ui/TextWrap.h"
#include "framework/ui/WideText.h"

namespace {

// The 12-pixel font of the design: full-width characters 12 pixels, the rest 6.
int DesignWidth(std::wstring_view text) {
    int width = 0;
    for (wchar_t c : text) width += c < 0x80 ? 6 : 12;
    return width;
}

}  // namespace

TEST(TextWrap, CaptionsBreakIntoTheDesignedLines) {
    struct Row {
        const char* label;
        const char* caption;
        int width;
        bool wordWrap;
        std::vector<const char*> lines;
    };
    const Row rows[] = {
        {"Label1: two full-width characters a line, 元２ on line 3, 先 on line 10",
         "元１　　元２　　　　　　　　　　　　　先", 33, true,
         {"元１", "　　", "元２", "　　", "　　", "　　", "　　", "　　", "　　", "　先"}},
        {"Label2: the twelve blanks make the middle line", "．ＢＭＰから            ．ＢＭＰまで", 73, true,
         {"．ＢＭＰから", "            ", "．ＢＭＰまで"}},
        {"status line: a line feed starts a line, nothing wraps", "エラー\n元１のディレクトリが見つかりません", 60,
         false, {"エラー", "元１のディレクトリが見つかりません"}},
        {"CR LF counts as one break", "a\r\nb", 100, false, {"a", "b"}},
        {"a character wider than the label still gets a line", "元元", 5, true, {"元", "元"}},
        {"empty caption", "", 33, true, {""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        std::vector<std::wstring> expected;
        for (const char* line : row.lines) expected.push_back(Utf8ToWide(line));
        EXPECT_EQ(WrapText(Utf8ToWide(row.caption), row.width, row.wordWrap, DesignWidth), expected);
    }
}

TEST(TextWrap, SurrogatePairsStayTogether) {
    const std::wstring text = L"\xD83D\xDE00\xD83D\xDE00";  // two characters outside the BMP
    auto pairWidth = [](std::wstring_view part) { return static_cast<int>(part.size()) * 6; };
    EXPECT_EQ(WrapText(text, 12, true, pairWidth), (std::vector<std::wstring>{L"\xD83D\xDE00", L"\xD83D\xDE00"}));
}

// A character the ANSI code page lacks must become neither a wildcard nor a
// look-alike that names another file.
TEST(WideText, UnrepresentableCharactersBecomeABar) {
    EXPECT_EQ(WideToAnsi(Utf8ToWide("C:\\한")), "C:\\|");
    EXPECT_EQ(WideToAnsi(Utf8ToWide("C:\\ā")), "C:\\|");  // best fit would give "a"
    EXPECT_EQ(WideToAnsi(Utf8ToWide("C:\\001")), "C:\\001");
    EXPECT_EQ(AnsiToWide(WideToAnsi(Utf8ToWide("元１"))), GetACP() == 932 ? Utf8ToWide("元１") : Utf8ToWide("||"));
}
