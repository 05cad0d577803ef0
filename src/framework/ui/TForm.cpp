#include "TForm.h"

#include <shellapi.h>

#include <algorithm>

#include "TApplication.h"
#include "TButton.h"
#include "TEdit.h"
#include "TLabel.h"
#include "TTaskbarButton.h"
#include "ScreenDpi.h"
#include "WideText.h"
#include "framework/TThread.h"

namespace {

constexpr int kFirstControlId = 100;  // clear of IDOK and IDCANCEL, which IsDialogMessage sends for Enter and Esc

DWORD FormStyle(const TFormDescription& form) {
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_CLIPCHILDREN;
    if (form.BorderStyle == TBorderStyle::bsSizeable) style |= WS_THICKFRAME;
    if (form.BorderIcons & biSystemMenu) style |= WS_SYSMENU;
    if (form.BorderIcons & biMinimize) style |= WS_MINIMIZEBOX;
    if (form.BorderIcons & biMaximize) style |= WS_MAXIMIZEBOX;
    return style;
}

struct ChildWindowClass {
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

ChildWindowClass WindowClassOf(TControlClass control) {
    const DWORD child = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    switch (control) {
        case TControlClass::TEdit: return {L"EDIT", child | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE};
        case TControlClass::TButton: return {L"BUTTON", child | WS_TABSTOP | BS_PUSHBUTTON, 0};
        case TControlClass::TLabel: break;
    }
    return {L"STATIC", child | SS_OWNERDRAW, 0};
}

std::unique_ptr<TControl> NewControl(TControlClass control, TComponent* owner) {
    switch (control) {
        case TControlClass::TEdit: return std::make_unique<TEdit>(owner);
        case TControlClass::TButton: return std::make_unique<TButton>(owner);
        case TControlClass::TLabel: break;
    }
    return std::make_unique<TLabel>(owner);
}

void RegisterFormClass(const std::wstring& name, int color, WNDPROC procedure) {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, L"MAINICON");
    windowClass.hIconSm = static_cast<HICON>(LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                        GetSystemMetrics(SM_CYSMICON), 0));
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(color + 1));
    windowClass.lpszClassName = name.c_str();
    if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw Exception("ウィンドウクラスを登録できません");
}

// Labels measure their own caption when AutoSize asks for it.
SIZE CaptionSize(HWND window, HFONT font, const std::wstring& caption) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, font);
    RECT area{};
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &area, DT_CALCRECT | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return {area.right - area.left, area.bottom - area.top};
}

}  // namespace

TForm::TForm(TComponent* Owner, const TFormDescription& description)
    : TComponent(Owner), description_(description) {}

TForm::~TForm() {
    if (IsWindow(handle_)) {
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

// The window's DPI is known once it stands at its place, on its monitor;
// the form is then sized and its controls laid out for that DPI.
void TForm::AfterConstruction() {
    CreateFormWindow();
    dpi_ = WindowDpi(handle_);
    font_ = CreateUiFont(description_.Font, dpi_);
    SizeToDpi();
    CreateControls();
    BindPublished();
    // Drops on a control reach the form, the nearest window that accepts them.
    if (OnDropFiles) DragAcceptFiles(handle_, TRUE);
}

void TForm::CreateFormWindow() {
    std::wstring className = Utf8ToWide(description_.ClassName);
    RegisterFormClass(className, description_.Color, WindowProc);
    const DWORD style = FormStyle(description_);
    const SIZE outer = OuterSize(description_.ClientWidth, description_.ClientHeight, style, 0, kDesignDpi);
    CreateWindowExW(0, className.c_str(), Utf8ToWide(description_.Caption).c_str(), style, description_.Left,
                    description_.Top, outer.cx, outer.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    if (handle_ == nullptr) throw Exception("ウィンドウを作成できません");
}

// The designed position is a place on the screen and stays; the client
// size scales.
void TForm::SizeToDpi() {
    const SIZE outer = OuterSize(ScaleToDpi(description_.ClientWidth, dpi_), ScaleToDpi(description_.ClientHeight, dpi_),
                                 FormStyle(description_), 0, dpi_);
    SetWindowPos(handle_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Windows are stacked in creation order, and Tab walks that stack: so the
// controls that take focus come first, by TabOrder, and labels last.
void TForm::CreateControls() {
    const std::vector<TControlDescription>& all = description_.Controls;
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto rank = [&all](size_t i) { return all[i].TabOrder == kNoTabStop ? INT32_MAX : all[i].TabOrder; };
    std::stable_sort(order.begin(), order.end(), [&rank](size_t a, size_t b) { return rank(a) < rank(b); });
    for (size_t i : order) CreateControl(all[i], kFirstControlId + static_cast<int>(i));
}

void TForm::CreateControl(const TControlDescription& control, int id) {
    ChildWindowClass windowClass = WindowClassOf(control.Class);
    std::wstring text = Utf8ToWide(control.Text);
    const RECT place = ControlPlace(control, text);
    HWND window = CreateWindowExW(windowClass.exStyle, windowClass.name, text.c_str(), windowClass.style, place.left,
                                  place.top, place.right - place.left, place.bottom - place.top, handle_,
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) throw Exception("コントロールを作成できません");
    SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);

    std::unique_ptr<TControl> object = NewControl(control.Class, this);
    object->Attach(window);
    object->Tag = control.Tag;
    if (auto* label = dynamic_cast<TLabel*>(object.get())) label->WordWrap = control.WordWrap;
    controlsByName_[control.Name] = object.get();
    controls_.push_back(std::move(object));
}

// Each edge scales from the description, as the component framework
// scales a form; labels that size themselves measure in the scaled font.
RECT TForm::ControlPlace(const TControlDescription& control, const std::wstring& text) const {
    RECT place{ScaleToDpi(control.Left, dpi_), ScaleToDpi(control.Top, dpi_), 0, 0};
    SIZE size{ScaleToDpi(control.Width, dpi_), ScaleToDpi(control.Height, dpi_)};
    if (control.AutoSize && control.Class == TControlClass::TLabel) size = CaptionSize(handle_, font_.get(), text);
    place.right = place.left + size.cx;
    place.bottom = place.top + size.cy;
    return place;
}

// The window moved to a monitor of another DPI: the controls are laid out
// afresh for it, and the window takes the place the system suggests.
void TForm::ChangeDpi(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    UniqueFont font = CreateUiFont(description_.Font, dpi_);
    for (const TControlDescription& control : description_.Controls) {
        TControl* object = controlsByName_.at(control.Name);
        SendMessageW(object->Handle(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
        const auto* label = dynamic_cast<const TLabel*>(object);
        const RECT place = ControlPlace(control, Utf8ToWide(label != nullptr ? label->Caption() : control.Text));
        SetWindowPos(object->Handle(), nullptr, place.left, place.top, place.right - place.left,
                     place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    font_ = std::move(font);  // no control uses the old one any more
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    InvalidateRect(handle_, nullptr, TRUE);
}

void TForm::BindPublished() {
    TPublished published(controlsByName_);
    Publish(published);
    for (const TControlDescription& control : description_.Controls) {
        if (control.OnClick == nullptr) continue;
        auto* button = dynamic_cast<TButton*>(controlsByName_.at(control.Name));
        if (button == nullptr) throw Exception(std::string(control.Name) + " はクリックを受けません");
        button->OnClick = published.NotifyEvent(control.OnClick);
    }
    if (description_.OnCloseQuery != nullptr) OnCloseQuery = published.CloseQueryEvent(description_.OnCloseQuery);
}

void TForm::Show() {
    ShowWindow(handle_, SW_SHOWNORMAL);
    UpdateWindow(handle_);
    if (HWND first = GetNextDlgTabItem(handle_, nullptr, FALSE)) SetFocus(first);
}

TTaskbarProgress& TForm::TaskbarProgress() {
    if (!taskbar_) taskbar_ = std::make_unique<TTaskbarButton>(handle_);
    return *taskbar_;
}

TControl* TForm::ControlOf(HWND window) const {
    for (const auto& control : controls_)
        if (control->Handle() == window) return control.get();
    return nullptr;
}

// No exception may unwind through the system's frames: an Exception goes to
// the error box and the loop carries on; anything else is rethrown by the
// message loop, on our side.
LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* creating = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        creating->handle_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creating));
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return form->HandleMessage(message, wParam, lParam);
    } catch (const Exception& exception) {
        Application->ShowException(exception);
    } catch (...) {
        Application->KeepException(std::current_exception());
    }
    return 0;
}

LRESULT TForm::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kSynchronizeMessage:
            CheckSynchronize();
            return 0;
        case WM_COMMAND:
            Command(wParam, lParam);
            return 0;
        case WM_DRAWITEM:
            DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_DROPFILES:
            DropFiles(reinterpret_cast<HDROP>(wParam));
            return 0;
        case WM_DPICHANGED:
            ChangeDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_ACTIVATE:
            // Focus goes back to the control that had it, as in a dialog.
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != nullptr && IsChild(handle_, focus)) lastFocus_ = focus;
            } else if (lastFocus_ != nullptr && IsWindow(lastFocus_)) {
                SetFocus(lastFocus_);
                return 0;
            }
            break;
        case WM_DESTROY:
            if (Application->MainForm() == this) PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

void TForm::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (canClose) DestroyWindow(handle_);
}

void TForm::Command(WPARAM wParam, LPARAM lParam) {
    if (HIWORD(wParam) != BN_CLICKED) return;
    if (auto* button = dynamic_cast<TButton*>(ControlOf(reinterpret_cast<HWND>(lParam)))) button->Click();
}

namespace {

std::vector<std::string> DroppedPaths(HDROP drop) {
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
        path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
        paths.push_back(WideToUtf8(path));
    }
    return paths;
}

}  // namespace

// The target is the control under the drop point, disabled ones included:
// the handler decides what a drop on a locked field means.
void TForm::DropFiles(HDROP drop) {
    struct Finish {
        HDROP drop;
        ~Finish() { DragFinish(drop); }  // the drop's memory is ours to free, on every path
    } finish{drop};
    POINT point{};
    const bool inClient = DragQueryPoint(drop, &point) != FALSE;
    const std::vector<std::string> paths = DroppedPaths(drop);
    HWND child = inClient ? ChildWindowFromPointEx(handle_, point, CWP_SKIPINVISIBLE) : nullptr;
    if (OnDropFiles) OnDropFiles(child == handle_ ? nullptr : ControlOf(child), paths);
}

void TForm::DrawItem(const DRAWITEMSTRUCT& item) const {
    if (auto* label = dynamic_cast<const TLabel*>(ControlOf(item.hwndItem))) label->Paint(item);
}
