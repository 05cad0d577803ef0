// The taskbar button of a window, through ITaskbarList3 (Windows 7 and
// later). Where there is no taskbar (an older Windows, Wine without a
// shell) every call does nothing: the progress there is a courtesy, and its
// absence must not touch a run.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include "TTaskbarProgress.h"

class TTaskbarButton : public TTaskbarProgress {
public:
    explicit TTaskbarButton(HWND window) : window_(window) {}
    ~TTaskbarButton() override;
    TTaskbarButton(const TTaskbarButton&) = delete;
    TTaskbarButton& operator=(const TTaskbarButton&) = delete;

    void SetState(TProgressState state) override;
    void SetValue(uint64_t done, uint64_t total) override;

private:
    ITaskbarList3* Taskbar();  // connected on first use; nullptr without a taskbar

    HWND window_;
    ITaskbarList3* taskbar_ = nullptr;
    bool connected_ = false;
};
