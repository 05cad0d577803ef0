#include "ZeftWindow.h"

#include "GuiActions.h"

const DesignedControl kControls[12] = {
    {"Label2", L"Static", 144, 66, 73, 39, "．ＢＭＰから            ．ＢＭＰまで"},
    {"Label3", L"Static", 8, 144, 249, 41, ""},
    {"Label1", L"Static", 16, 10, 33, 127, "元１　　元２　　　　　　　　　　　　　先"},
    {"Edit1", L"Edit", 48, 8, 169, 20, "C:\\001"},
    {"Edit2", L"Edit", 48, 112, 169, 20, "C:\\OUT"},
    {"Button3", L"Button", 80, 192, 129, 25, "開始"},
    {"Edit3", L"Edit", 64, 64, 73, 20, "00000000"},
    {"Edit4", L"Edit", 64, 88, 73, 20, "00000000"},
    {"Edit5", L"Edit", 48, 32, 169, 20, "C:\\002"},
    {"Button1", L"Button", 224, 0, 25, 25, "..."},
    {"Button2", L"Button", 224, 32, 25, 25, "..."},
    {"Button4", L"Button", 224, 112, 25, 25, "..."},
};

namespace {

const char* const kInputs[] = {"Edit1", "Edit2", "Edit3", "Edit4", "Edit5", "Button1", "Button2", "Button4"};

}  // namespace

HWND Find(const ZeftProcess& zeft, const std::string& name) {
    for (const DesignedControl& control : kControls)
        if (name == control.name) return zeft.Control(control.left, control.top);
    return nullptr;
}

std::string TextOf(const ZeftProcess& zeft, const std::string& name) { return Text(Find(zeft, name)); }

void FillFields(const ZeftProcess& zeft, const std::string& one, const std::string& two, const std::string& out,
                const std::string& first, const std::string& last) {
    SetText(Find(zeft, "Edit1"), one);
    SetText(Find(zeft, "Edit5"), two);
    SetText(Find(zeft, "Edit2"), out);
    SetText(Find(zeft, "Edit3"), first);
    SetText(Find(zeft, "Edit4"), last);
}

bool InputsEnabled(const ZeftProcess& zeft, bool enabled) {
    for (const char* name : kInputs)
        if ((IsWindowEnabled(Find(zeft, name)) != FALSE) != enabled) return false;
    return true;
}

bool IsReady(const ZeftProcess& zeft) {
    HWND button = Find(zeft, "Button3");
    return Text(button) == "開始" && IsWindowEnabled(button) && InputsEnabled(zeft, true);
}

bool IsDone(const ZeftProcess& zeft) {
    HWND button = Find(zeft, "Button3");
    return Text(button) == "完了" && !IsWindowEnabled(button);
}
