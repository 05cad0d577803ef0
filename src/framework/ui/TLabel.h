// A caption (a STATIC window). It draws itself, so that line breaking
// does not depend on how the system's static control breaks Japanese
// text; its window text stays the caption as given, "\n" for a new line.
#pragma once

#include "TControl.h"

class TLabel : public TControl {
public:
    using TControl::TControl;

    std::string Caption() const { return WindowText(); }  // UTF-8
    void SetCaption(const std::string& caption);

    // The form passes on the WM_DRAWITEM that the window asks it for.
    void Paint(const DRAWITEMSTRUCT& item) const;

    bool WordWrap = false;  // fixed by the form description
};
