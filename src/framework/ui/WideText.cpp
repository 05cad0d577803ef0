/*
 * Converts between UTF-16 and 8-bit code pages: the public functions choose the code page and
 * flags, and two helpers do the work. Each helper calls the API twice, first for the length, then
 * to fill a string of just that size.
 */
#include "WideText.h"

#include <windows.h>

namespace {

std::wstring ToWide(UINT codePage, const std::string& text) {
    // The API rejects a length of 0, so an empty text returns early. As the length is passed
    // explicitly, no terminator is counted and embedded NULs are converted like other characters.
    if (text.empty()) return {};
    int length = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string FromWide(UINT codePage, DWORD flags, const char* defaultChar, const std::wstring& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    int length = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, defaultChar, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, text.data(), size, bytes.data(), length, defaultChar, nullptr);
    return bytes;
}

}  // namespace

std::wstring Utf8ToWide(const std::string& text) { return ToWide(CP_UTF8, text); }

std::string WideToUtf8(const std::wstring& text) { return FromWide(CP_UTF8, 0, nullptr, text); }

std::wstring AnsiToWide(const std::string& text) { return ToWide(CP_ACP, text); }

std::string WideToAnsi(const std::wstring& text) {
    // A UTF-8 ANSI code page represents everything and refuses these arguments.
    if (GetACP() == CP_UTF8) return FromWide(CP_UTF8, 0, nullptr, text);
    return FromWide(CP_ACP, WC_NO_BEST_FIT_CHARS, "|", text);
}
