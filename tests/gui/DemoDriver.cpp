// Drives the ZEFT window through one run for tools/run, step by step, so that
// the script can take its screenshots between the steps:
//   demo_driver SOURCE1 SOURCE2 DEST
// starts ZEFT.exe with the three folders and prints "ready FIRST LAST" once
// its window shows them and the range found; on the line "start" from
// standard input it presses 開始 and prints "ended SECONDS STATUS" when the
// run is over; on "close" it closes the window. Exit status 0 only when the
// run ended in 正常終了 and the program ended cleanly.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GuiActions.h"
#include "ZeftProcess.h"
#include "ZeftWindow.h"

namespace {

void Say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

bool Expect(const std::string& word) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == word) return true;
    }
    return false;
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr || argc != 4) {
        std::fputs("usage: demo_driver SOURCE1 SOURCE2 DEST\n", stderr);
        return 2;
    }
    std::vector<std::string> folders;
    for (int i = 1; i < argc; ++i) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string folder(size_t(size > 0 ? size : 1), '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, folder.data(), size, nullptr, nullptr);
        folder.resize(folder.size() - 1);
        folders.push_back(folder);
    }
    try {
        // Pixels as they are, so that the controls are found at any DPI.
        SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
        ZeftProcess zeft(folders);
        // The DPI it was laid out for, from its client area's designed width.
        RECT client{};
        GetClientRect(zeft.Window(), &client);
        zeft.SetLayoutDpi(MulDiv(client.right, 96, 273));
        if (Find(zeft, "Button3") == nullptr) throw std::runtime_error("the window's controls are not where designed");
        Say("ready " + TextOf(zeft, "Edit3") + " " + TextOf(zeft, "Edit4"));
        if (!Expect("start")) return 1;

        const auto begin = std::chrono::steady_clock::now();
        Click(Find(zeft, "Button3"));
        // A run that ends by itself ends in 完了; a rejected one returns to 開始.
        const bool ended = WaitUntil([&] { return IsDone(zeft) || (IsReady(zeft) && !TextOf(zeft, "Label3").empty()); },
                                     5 * 60 * 1000);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const std::string status = ended ? TextOf(zeft, "Label3") : "(no end within 5 minutes)";
        char time[32];
        std::snprintf(time, sizeof time, "%.2f", seconds);
        Say(std::string("ended ") + time + " " + OneLine(status));
        if (!Expect("close")) return 1;

        zeft.Close();
        const long exitCode = zeft.WaitForExit();
        return ended && status == "正常終了" && exitCode == 0 ? 0 : 1;
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "demo_driver: %s\n", failure.what());
        return 1;
    }
}
