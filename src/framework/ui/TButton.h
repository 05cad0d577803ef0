// A push button (the standard BUTTON window); the form calls Click when
// the window reports BN_CLICKED.
#pragma once

#include "TControl.h"

class TButton : public TControl {
public:
    using TControl::TControl;

    std::string Caption() const { return WindowText(); }  // UTF-8
    void SetCaption(const std::string& caption) { SetWindowTextUtf8(caption); }

    void Click() {
        if (OnClick) OnClick(this);
    }

    TNotifyEvent OnClick;
};
