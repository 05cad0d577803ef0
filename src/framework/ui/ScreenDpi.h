// Screen resolution. Forms are described in pixels at 96 DPI, as designed;
// the program declares itself per-monitor DPI aware, and the framework
// scales each form and its question boxes to the DPI of the monitor they
// stand on, so text stays sharp where Windows would stretch a bitmap.
#pragma once

#include <windows.h>

constexpr int kDesignDpi = 96;

// A length of the description at dpi, rounded as the framework rounds.
inline int ScaleToDpi(int value, int dpi) { return MulDiv(value, dpi, kDesignDpi); }

// The window's DPI where the system knows one per window (Windows 10 1607
// and later), else the screen's.
int WindowDpi(HWND window);

// The outer size of a window with this client size, style and DPI.
SIZE OuterSize(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
