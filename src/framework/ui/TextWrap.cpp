/*
 * Splits a text at its line feeds and, when asked, fills each line greedily up to the width,
 * measured by the caller's function. Work is done on views into the text; only finished lines are
 * copied.
 */
#include "TextWrap.h"

namespace {

bool IsHighSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Index just past the character that starts at index.
size_t NextCharacter(std::wstring_view text, size_t index) {
    if (IsHighSurrogate(text[index]) && index + 1 < text.size()) return index + 2;
    return index + 1;
}

// With 6 units per character and a width of 20, "abcdefg" gives "abc" (18; "abcd" would be 24),
// "def" and "g". The first character of a line is taken unmeasured, so start advances and the loop
// ends even at width 0.
void BreakLine(std::wstring_view line, int width, const std::function<int(std::wstring_view)>& widthOf,
               std::vector<std::wstring>& lines) {
    size_t start = 0;
    while (start < line.size()) {
        size_t end = NextCharacter(line, start);
        while (end < line.size()) {
            size_t next = NextCharacter(line, end);
            if (widthOf(line.substr(start, next - start)) > width) break;
            end = next;
        }
        lines.emplace_back(line.substr(start, end - start));
        start = end;
    }
}

}  // namespace

std::vector<std::wstring> WrapText(const std::wstring& text, int width, bool wordWrap,
                                   const std::function<int(std::wstring_view)>& widthOf) {
    std::vector<std::wstring> lines;
    std::wstring_view rest(text);
    for (;;) {
        size_t lineFeed = rest.find(L'\n');
        std::wstring_view line = rest.substr(0, lineFeed);
        if (lineFeed != std::wstring_view::npos && !line.empty() && line.back() == L'\r') line.remove_suffix(1);
        // BreakLine adds nothing for an empty line, so that one is added here: "a\n\nb" keeps its
        // blank middle line.
        if (wordWrap && !line.empty())
            BreakLine(line, width, widthOf, lines);
        else
            lines.emplace_back(line);
        if (lineFeed == std::wstring_view::npos) break;
        rest.remove_prefix(lineFeed + 1);
    }
    return lines;
}
