/*
 * Forwards progress to the shell's taskbar object. Both setters fetch it through Taskbar(), which
 * creates it on the first call, and return quietly on nullptr; the destructor releases it.
 */
#include "TTaskbarButton.h"

TTaskbarButton::~TTaskbarButton() {
    if (taskbar_ != nullptr) taskbar_->Release();
}

ITaskbarList3* TTaskbarButton::Taskbar() {
    if (connected_) return taskbar_;
    // Set before the attempt, so a failure is remembered too: later calls return the null taskbar_
    // without trying again. COM must therefore be initialised on this thread before the first
    // call.
    connected_ = true;
    ITaskbarList3* taskbar = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                                reinterpret_cast<void**>(&taskbar))))
        return nullptr;
    if (FAILED(taskbar->HrInit())) {
        taskbar->Release();
        return nullptr;
    }
    taskbar_ = taskbar;
    return taskbar_;
}

void TTaskbarButton::SetState(TProgressState state) {
    ITaskbarList3* taskbar = Taskbar();
    if (taskbar == nullptr) return;
    TBPFLAG flag = TBPF_NOPROGRESS;
    switch (state) {
        case TProgressState::None: flag = TBPF_NOPROGRESS; break;
        case TProgressState::Normal: flag = TBPF_NORMAL; break;
        case TProgressState::Paused: flag = TBPF_PAUSED; break;
        case TProgressState::Error: flag = TBPF_ERROR; break;
    }
    taskbar->SetProgressState(window_, flag);  // a refusal changes nothing for the run
}

void TTaskbarButton::SetValue(uint64_t done, uint64_t total) {
    if (ITaskbarList3* taskbar = Taskbar()) taskbar->SetProgressValue(window_, done, total);
}
