// The ZEFT window as designed, seen from another process: its controls by
// name and the states a user tells apart.
#pragma once

#include <windows.h>

#include <string>

#include "ZeftProcess.h"

struct DesignedControl {
    const char* name;
    const wchar_t* windowClass;
    int left, top, width, height;
    const char* text;
};

extern const DesignedControl kControls[12];

// The control of that design name, found by its place in the client area.
HWND Find(const ZeftProcess& zeft, const std::string& name);
std::string TextOf(const ZeftProcess& zeft, const std::string& name);

void FillFields(const ZeftProcess& zeft, const std::string& one, const std::string& two, const std::string& out,
                const std::string& first, const std::string& last);

bool InputsEnabled(const ZeftProcess& zeft, bool enabled);
// Start reads 開始 and every input can be changed.
bool IsReady(const ZeftProcess& zeft);
// After a run that processed frames: 完了, and only closing remains.
bool IsDone(const ZeftProcess& zeft);
