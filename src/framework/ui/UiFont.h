// The font of a form and of its question boxes.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

#include "FormDescription.h"

struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

// The font the description asks for. Where no face of that name is
// installed the system would substitute one of other metrics, and the
// captions laid out in 12-pixel full-width cells would no longer stand
// beside their fields; so the first installed face of a short list of
// fixed-pitch Japanese fonts takes its place. The height is the
// description's, scaled from 96 DPI to dpi.
UniqueFont CreateUiFont(const TFontDescription& font, int dpi);
