/*
 * Passes the enabled state and text straight to and from the attached window.
 */
#include "TControl.h"

#include "WideText.h"

bool TControl::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }

void TControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }

std::string TControl::WindowText() const {
    // One extra place for the terminating null; the resize then trims to the characters actually
    // copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(handle_)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(handle_, text.data(), static_cast<int>(text.size()))));
    return WideToUtf8(text);
}

void TControl::SetWindowTextUtf8(const std::string& text) {
    SetWindowTextW(handle_, Utf8ToWide(text).c_str());
}
