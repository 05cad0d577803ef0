// A child window seen as a thin handle: every property lives in the window
// itself and is read back from it, so the object never drifts from what
// the user sees.
#pragma once

#include <windows.h>

#include <string>

#include "TComponent.h"

class TControl : public TComponent {
public:
    explicit TControl(TComponent* Owner) : TComponent(Owner) {}

    HWND Handle() const { return handle_; }
    void Attach(HWND handle) { handle_ = handle; }

    bool Enabled() const;
    void SetEnabled(bool enabled);

    // Paints what has changed now, not at the next turn of the message loop.
    void Update() const { UpdateWindow(handle_); }

protected:
    // The window's text, converted from and to UTF-8.
    std::string WindowText() const;
    void SetWindowTextUtf8(const std::string& text);

private:
    HWND handle_ = nullptr;
};
