/*
 * Builds and runs a modal question box and returns the result code of the button that was pressed.
 * Each MessageDlg overload puts a ConfirmationBox on the stack and calls Show, which blocks while
 * the system sends messages to Procedure. WM_INITDIALOG leads to Build, which makes the font,
 * measures the text, places the children and sizes the window, in that order, since each step uses
 * the one before. A button press ends the dialog with its result; an exception is kept in failure_
 * and thrown again from Show.
 */
#include "MessageDlg.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "TApplication.h"
#include "ScreenDpi.h"
#include "UiFont.h"
#include "WideText.h"

namespace {

// The box's lengths, designed at 96 DPI and scaled to the box's own.
struct Metrics {
    int margin, iconSize, buttonWidth, buttonHeight, buttonGap;
};

// MulDiv rounds to nearest, so at 144 DPI the margin of 12 becomes 18 and the button width of 75
// becomes 113 (from 112.5).
Metrics MetricsAt(int dpi) {
    return {ScaleToDpi(12, dpi), ScaleToDpi(32, dpi), ScaleToDpi(75, dpi), ScaleToDpi(25, dpi), ScaleToDpi(8, dpi)};
}

struct IconDeleter {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
using UniqueIcon = std::unique_ptr<std::remove_pointer_t<HICON>, IconDeleter>;

struct Place {
    int left, top, width, height;
};

// The result doubles as the button's control id, so WM_COMMAND carries the answer directly.
struct Answer {
    TMsgDlgBtn button;
    int result;
    const char* caption;
};

// Row order is the order of the buttons on screen, left to right.
const Answer kAnswers[] = {
    {mbYes, mrYes, "はい(&Y)"},
    {mbNo, mrNo, "いいえ(&N)"},
    {mbAbort, mrAbort, "中止(&A)"},
};

// A dialog template with no controls: the box lays itself out in pixels
// once it can measure its text. DWORD alignment is required.
struct alignas(4) EmptyDialogTemplate {
    DLGTEMPLATE dialog;
    // Left at zero, these words mean no menu, the standard dialog class and an empty title.
    WORD menu, windowClass, title;
};

class ConfirmationBox {
public:
    // A requested default that is not among the buttons is ignored, and the choice falls back to
    // Yes if offered. No and Abort without a request leave default_ empty.
    ConfirmationBox(const std::string& text, TMsgDlgButtons buttons, const TMsgDlgBtn* defaultButton)
        : text_(Utf8ToWide(text)), buttons_(buttons) {
        if (defaultButton != nullptr && buttons.Contains(*defaultButton)) {
            default_ = *defaultButton;
        } else if (buttons.Contains(mbYes)) {
            default_ = mbYes;
        }
    }

    int Show(HWND owner) {
        EmptyDialogTemplate layout{};
        layout.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
        INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &layout.dialog, owner, Procedure,
                                                 reinterpret_cast<LPARAM>(this));
        // Checked before the result: a failure ends the box with mrNone, which would otherwise be
        // returned like an answer.
        if (failure_) std::rethrow_exception(failure_);
        if (result == -1) throw Exception("確認のダイアログを表示できません");
        return static_cast<int>(result);
    }

private:
    static INT_PTR CALLBACK Procedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_INITDIALOG) SetWindowLongPtrW(box, DWLP_USER, lParam);
        auto* self = reinterpret_cast<ConfirmationBox*>(GetWindowLongPtrW(box, DWLP_USER));
        // Messages sent before WM_INITDIALOG find no pointer stored yet and get the default
        // handling.
        if (self == nullptr) return FALSE;
        try {
            return self->Handle(box, message, wParam);
        } catch (...) {
            // An exception must not unwind through the system's dialog code, so it is parked here
            // and the box is closed.
            self->failure_ = std::current_exception();
            EndDialog(box, mrNone);
            return TRUE;
        }
    }

    INT_PTR Handle(HWND box, UINT message, WPARAM wParam) {
        switch (message) {
            case WM_INITDIALOG:
                Build(box);
                return FALSE;  // Build has set the focus
            case WM_COMMAND: {
                int id = LOWORD(wParam);
                // Answers No even when that button is not offered. IDCANCEL equals no result in
                // kAnswers, so the loop below does not end the box a second time.
                if (id == IDCANCEL) EndDialog(box, mrNo);  // Esc and the close box
                for (const Answer& answer : kAnswers)
                    if (id == answer.result && buttons_.Contains(answer.button)) EndDialog(box, id);
                return TRUE;
            }
        }
        return FALSE;
    }

    void Build(HWND box) {
        const int dpi = WindowDpi(box);
        const Metrics m = MetricsAt(dpi);
        // Must precede MeasureText and AddChild, which both use font_.
        font_ = CreateUiFont({"ＭＳ ゴシック", SHIFTJIS_CHARSET, -12}, dpi);
        SetWindowTextW(box, Utf8ToWide("確認").c_str());

        SIZE text = MeasureText(box);
        const int textLeft = m.margin + m.iconSize + m.margin;
        // Text shorter than the icon is centred beside it: at 96 DPI, a 12-pixel line starts at 12
        // + (32 - 12) / 2 = 22. Taller text starts at the margin.
        const int textTop = m.margin + std::max(0, (m.iconSize - static_cast<int>(text.cy)) / 2);
        std::vector<const Answer*> offered;
        for (const Answer& answer : kAnswers)
            if (buttons_.Contains(answer.button)) offered.push_back(&answer);
        // The last button has no gap after it: two buttons at 96 DPI take 2 * (75 + 8) - 8 = 158.
        const int rowWidth = static_cast<int>(offered.size()) * (m.buttonWidth + m.buttonGap) - m.buttonGap;
        const int clientWidth = std::max(textLeft + static_cast<int>(text.cx) + m.margin, rowWidth + 2 * m.margin);
        const int buttonTop = std::max(m.margin + m.iconSize, textTop + static_cast<int>(text.cy)) + m.margin;
        const int clientHeight = buttonTop + m.buttonHeight + m.margin;

        HWND icon = AddChild(box, L"STATIC", L"", SS_ICON, {m.margin, m.margin, m.iconSize, m.iconSize}, 0);
        // The system's question icon drawn at the scaled size, not stretched.
        icon_.reset(static_cast<HICON>(
            LoadImageW(nullptr, reinterpret_cast<LPCWSTR>(IDI_QUESTION), IMAGE_ICON, m.iconSize, m.iconSize, 0)));
        SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(icon_.get()), 0);
        AddChild(box, L"STATIC", text_.c_str(), SS_LEFT | SS_NOPREFIX,
                 {textLeft, textTop, static_cast<int>(text.cx), static_cast<int>(text.cy)}, 0);

        int left = (clientWidth - rowWidth) / 2;
        HWND focus = nullptr;
        for (const Answer* answer : offered) {
            const bool isDefault = default_ == answer->button;
            HWND button = AddChild(box, L"BUTTON", Utf8ToWide(answer->caption).c_str(),
                                   WS_TABSTOP | (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                                   {left, buttonTop, m.buttonWidth, m.buttonHeight}, answer->result);
            // The first button gets the focus unless a later one is the default.
            if (focus == nullptr || isDefault) focus = button;
            left += m.buttonWidth + m.buttonGap;
        }
        // Tells the dialog which id Enter stands for; the button style alone only sets the look.
        if (default_) SendMessageW(box, DM_SETDEFID, ResultOf(*default_), 0);
        CentreOnScreen(box, clientWidth, clientHeight, dpi);
        SetFocus(focus);
    }

    SIZE MeasureText(HWND box) const {
        HDC dc = GetDC(box);
        HGDIOBJ old = SelectObject(dc, font_.get());
        RECT area{};
        // DT_CALCRECT measures without drawing. There is no word wrapping, so only line breaks in
        // the text start new lines, and DT_NOPREFIX matches SS_NOPREFIX so that "&" is measured as
        // it is shown.
        DrawTextW(dc, text_.c_str(), static_cast<int>(text_.size()), &area, DT_CALCRECT | DT_NOPREFIX);
        SelectObject(dc, old);
        ReleaseDC(box, dc);
        return {area.right - area.left, area.bottom - area.top};
    }

    // Place is in client pixels, already scaled. Throwing here during Build closes the box through
    // Procedure.
    HWND AddChild(HWND box, const wchar_t* windowClass, const wchar_t* text, DWORD style, Place place, int id) const {
        HWND child = CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                                     place.width, place.height, box, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                     GetModuleHandleW(nullptr), nullptr);
        if (child == nullptr) throw Exception("確認のダイアログを表示できません");
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
        return child;
    }

    static void CentreOnScreen(HWND box, int clientWidth, int clientHeight, int dpi) {
        // The styles are read from the live window, so the frame is computed for what the system
        // really created.
        const SIZE outer = OuterSize(clientWidth, clientHeight, static_cast<DWORD>(GetWindowLongPtrW(box, GWL_STYLE)),
                                     static_cast<DWORD>(GetWindowLongPtrW(box, GWL_EXSTYLE)), dpi);
        const int width = outer.cx;
        const int height = outer.cy;
        SetWindowPos(box, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                     (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    static int ResultOf(TMsgDlgBtn button) {
        for (const Answer& answer : kAnswers)
            if (answer.button == button) return answer.result;
        return mrNone;
    }

    std::wstring text_;
    TMsgDlgButtons buttons_;
    std::optional<TMsgDlgBtn> default_;  // none: Enter answers nothing
    // WM_SETFONT does not hand over ownership, so the font has to outlive the controls; it does,
    // as Show returns only after the box is gone.
    UniqueFont font_;
    UniqueIcon icon_;  // outlives the box, whose icon control does not own it
    std::exception_ptr failure_;
};

}  // namespace

int MessageDlg(const AnsiString& Msg, TMsgDlgType, TMsgDlgButtons Buttons, int) {
    ConfirmationBox box(Msg, Buttons, nullptr);
    return box.Show(Application->MainFormHandle());
}

// Buttons decides whether DefaultButton takes effect. The pointer to it is read only in the
// constructor.
int MessageDlg(const AnsiString& Msg, TMsgDlgType, TMsgDlgButtons Buttons, int, TMsgDlgBtn DefaultButton) {
    ConfirmationBox box(Msg, Buttons, &DefaultButton);
    return box.Show(Application->MainFormHandle());
}
