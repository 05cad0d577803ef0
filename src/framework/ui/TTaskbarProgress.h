// The progress a window shows on its taskbar button. An interface, so that
// tests see what the window shows there.
#pragma once

#include <cstdint>

enum class TProgressState { None, Normal, Paused, Error };

class TTaskbarProgress {
public:
    virtual ~TTaskbarProgress() = default;
    virtual void SetState(TProgressState state) = 0;
    virtual void SetValue(uint64_t done, uint64_t total) = 0;
};
