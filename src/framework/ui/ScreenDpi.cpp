/*
 * Finds the DPI of a window and the outer size for a client area, preferring the per-window system
 * functions and falling back to the older screen-wide ones where user32 lacks them.
 */
#include "ScreenDpi.h"

namespace {

// Functions of newer systems, looked up so that the program still starts
// on older ones.
template <class Function>
Function User32Function(const char* name) {
    FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), name);
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

int ScreenDpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace

int WindowDpi(HWND window) {
    // Looked up once, on the first call; null where the system lacks it.
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFunction>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        // Zero signals an invalid window, so the screen's value is used.
        if (dpi != 0) return static_cast<int>(dpi);
    }
    return ScreenDpi();
}

SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
    static const auto adjustForDpi = User32Function<AdjustWindowRectExForDpiFunction>("AdjustWindowRectExForDpi");
    RECT outer{0, 0, clientWidth, clientHeight};
    if (adjustForDpi != nullptr)
        adjustForDpi(&outer, style, FALSE, exStyle, static_cast<UINT>(dpi));
    else
        AdjustWindowRectEx(&outer, style, FALSE, exStyle);
    // The frame pushes left and top below zero: 3-pixel side borders around 300 give -3 to 303, so
    // 306.
    return {outer.right - outer.left, outer.bottom - outer.top};
}
