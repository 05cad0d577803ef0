// One run of ZEFT.exe, started as a user would and found by its window.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "GuiActions.h"

class ZeftProcess {
public:
    ZeftProcess();   // starts the ZEFT.exe of this build tree and waits for its main window
    ZeftProcess(const std::wstring& program, int windowTimeoutMs);
    ZeftProcess(const std::wstring& program, const std::vector<std::string>& arguments, int windowTimeoutMs);
    // ZEFT.exe started with these arguments (UTF-8) as Explorer starts it
    // with dropped items, in workingDirectory unless that is empty.
    explicit ZeftProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory = "");
    ~ZeftProcess();  // ends it if a test left it running
    ZeftProcess(const ZeftProcess&) = delete;
    ZeftProcess& operator=(const ZeftProcess&) = delete;

    HWND Window() const { return window_; }
    HANDLE Process() const { return process_.hProcess; }
    // The child window that stands at this place of the client area, given
    // in the design's 96-DPI pixels and scaled, within a pixel, to the DPI
    // the window was laid out for.
    HWND Control(int left, int top) const;
    // The DPI the test gave the window (the screen's at its start, or
    // WM_DPICHANGED); 96 unless told.
    void SetLayoutDpi(int dpi) { layoutDpi_ = dpi; }
    int LayoutDpi() const { return layoutDpi_; }

    // As the close box does.
    void Close() const { PostMessageW(window_, WM_CLOSE, 0, 0); }

    // A visible dialog of this process whose caption passes the test, once
    // one appears; nullptr after the timeout.
    HWND WaitForDialog(const std::function<bool(const std::string& caption)>& wanted, int timeoutMs = kPatienceMs) const;
    HWND WaitForConfirmation(int timeoutMs = kPatienceMs) const;  // the box captioned "確認"
    // Whether a dialog of this process is open now.
    bool AnyDialogOpen() const;

    // Exit code once the process has ended; -1 after the timeout.
    long WaitForExit(int timeoutMs = kPatienceMs) const;

private:
    void Start(const std::wstring& commandLine, const std::wstring& workingDirectory, int windowTimeoutMs);
    HWND FindDialog(const std::function<bool(const std::string&)>& wanted) const;

    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    int layoutDpi_ = 96;
};
