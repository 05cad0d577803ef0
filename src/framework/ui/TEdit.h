// A one-line text field (the standard EDIT window).
#pragma once

#include "TControl.h"

class TEdit : public TControl {
public:
    using TControl::TControl;

    std::string Text() const { return WindowText(); }  // UTF-8
    void SetText(const std::string& text) { SetWindowTextUtf8(text); }
};
