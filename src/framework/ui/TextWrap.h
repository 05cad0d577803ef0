// Line breaking of label captions, kept apart from GDI so it can be tested
// with made-up character widths.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// Splits text at each "\n" (a "\r" before it is dropped). With wordWrap,
// each of those lines is broken further before the first character that
// would overflow width; spaces, full-width ones included, are characters
// like any other and are kept, so Japanese captions padded with spaces
// wrap as laid out. A line holds at least one character. Surrogate pairs
// stay together.
std::vector<std::wstring> WrapText(const std::wstring& text, int width, bool wordWrap,
                                   const std::function<int(std::wstring_view)>& widthOf);
