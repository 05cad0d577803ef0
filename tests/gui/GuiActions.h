// What a user does to another process's windows, done with messages:
// reading and typing texts, clicking, pressing keys, waiting for a change.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

// How long a wait for a state may take before the test calls it lost: ample
// for Wine on a loaded machine. A wait returns as soon as its state holds.
constexpr int kPatienceMs = 180000;

// Polls until done() holds; false when timeoutMs passed first.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs = kPatienceMs);

// UTF-8 in and out, through WM_GETTEXT and WM_SETTEXT.
std::string Text(HWND window);
void SetText(HWND window, const std::string& text);

// Posted, so that a modal loop the click opens cannot block the driver.
void Click(HWND button);

// A keystroke through the system's input queue, to the focused window.
void PressKey(WORD key, bool shift = false);

// The window with the keyboard focus in the thread that owns window.
HWND FocusOf(HWND window);

// The child of a top-level window (e.g. a dialog) whose class and text match.
HWND ChildWithText(HWND parent, const wchar_t* windowClass, const std::string& text);

// The position of a child in its parent's client area.
RECT ClientRectIn(HWND parent, HWND child);

// A copy of some bytes in another process, for messages whose pointer the
// system does not carry across processes (BFFM_SETSELECTION, WM_DPICHANGED).
class RemoteCopy {
public:
    RemoteCopy(HANDLE process, const void* data, size_t size);
    ~RemoteCopy();
    RemoteCopy(const RemoteCopy&) = delete;
    RemoteCopy& operator=(const RemoteCopy&) = delete;

    bool Valid() const { return address_ != nullptr; }
    LPARAM Address() const { return reinterpret_cast<LPARAM>(address_); }

private:
    HANDLE process_;
    void* address_;
};
