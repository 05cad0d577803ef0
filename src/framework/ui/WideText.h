// Conversions between the program's 8-bit texts and the UTF-16 of the
// wide-character Win32 API, which every window of ours uses so that
// Japanese shows on any ANSI code page.
#pragma once

#include <string>

// The program's own texts (literals, job messages) are UTF-8.
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Field texts and the A-functions of the shell speak the ANSI code page.
std::wstring AnsiToWide(const std::string& text);
// A character the code page lacks becomes '|': it is no wildcard and no
// valid file-name character, so a folder or number holding it is rejected
// like any other bad input. No best-fit mapping either, which would turn
// it silently into a different, valid character.
std::string WideToAnsi(const std::wstring& text);
