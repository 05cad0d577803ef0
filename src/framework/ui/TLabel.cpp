/*
 * Draws a caption in answer to WM_DRAWITEM: the background is filled, the window's own text and
 * font are read back, WrapText breaks the text by widths measured in that font, and the lines go
 * out one below another. The window text is the only store of the caption, so a new text plus an
 * invalidated window is all a change needs.
 */
#include "TLabel.h"

#include "TextWrap.h"

void TLabel::SetCaption(const std::string& caption) {
    SetWindowTextUtf8(caption);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TLabel::Paint(const DRAWITEMSTRUCT& item) const {
    HDC dc = item.hDC;
    const RECT& area = item.rcItem;
    FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));

    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(Handle(), WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(Enabled() ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);

    // One character more than the length, for the terminator GetWindowTextW writes; the resize
    // then cuts to the count really copied.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(Handle())) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(Handle(), text.data(), static_cast<int>(text.size()))));
    auto widthOf = [dc](std::wstring_view part) {
        SIZE size{};
        GetTextExtentPoint32W(dc, part.data(), static_cast<int>(part.size()), &size);
        return static_cast<int>(size.cx);
    };
    // Lines follow at the character height, as the captions' layout
    // assumes; a face with internal leading would spread them further.
    const int lineHeight = metrics.tmHeight - metrics.tmInternalLeading;
    int top = area.top;
    for (const std::wstring& line : WrapText(text, area.right - area.left, WordWrap, widthOf)) {
        ExtTextOutW(dc, area.left, top, ETO_CLIPPED, &area, line.data(), static_cast<UINT>(line.size()), nullptr);
        top += lineHeight;
    }
    SelectObject(dc, oldFont);
}
