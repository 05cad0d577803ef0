// A form as data: the window's and every control's properties, from which
// TForm builds the real windows. Texts are UTF-8; events name a handler
// that the form publishes.
#pragma once

#include <windows.h>

#include <vector>

enum class TControlClass { TLabel, TEdit, TButton };
enum class TBorderStyle { bsSingle, bsSizeable };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };

constexpr int clBtnFace = COLOR_BTNFACE;
constexpr int kNoTabStop = -1;

struct TFontDescription {
    const char* Name;
    BYTE Charset;
    int Height;  // negative: character height in pixels
};

struct TControlDescription {
    TControlClass Class;
    const char* Name;
    int Left, Top, Width, Height;
    int TabOrder;  // kNoTabStop for controls that take no focus
    int Tag;
    const char* Text;  // Caption or Text
    bool AutoSize;
    bool WordWrap;
    const char* OnClick;  // handler name, or nullptr
};

struct TFormDescription {
    const char* ClassName;
    const char* Name;
    int Left, Top;  // outer top-left corner on the screen
    int ClientWidth, ClientHeight;
    TBorderStyle BorderStyle;
    unsigned BorderIcons;
    const char* Caption;
    int Color;  // a system colour index
    TFontDescription Font;
    const char* OnCloseQuery;  // handler name, or nullptr
    std::vector<TControlDescription> Controls;
};
