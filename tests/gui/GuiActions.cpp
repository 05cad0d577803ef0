#include "GuiActions.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr UINT kReplyTimeoutMs = 10000;

std::wstring Widen(const std::string& text) {
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Narrow(const std::wstring& text) {
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr, nullptr);
    return narrow;
}

INPUT Key(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

}  // namespace

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string Text(HWND window) {
    DWORD_PTR length = 0;
    SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, kReplyTimeoutMs, &length);
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                        kReplyTimeoutMs, &copied);
    text.resize(copied);
    return Narrow(text);
}

void SetText(HWND window, const std::string& text) {
    std::wstring wide = Widen(text);
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()), SMTO_ABORTIFHUNG,
                        kReplyTimeoutMs, &ignored);
}

void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

void PressKey(WORD key, bool shift) {
    std::vector<INPUT> keys;
    if (shift) keys.push_back(Key(VK_SHIFT, false));
    keys.push_back(Key(key, false));
    keys.push_back(Key(key, true));
    if (shift) keys.push_back(Key(VK_SHIFT, true));
    SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
}

HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

HWND ChildWithText(HWND parent, const wchar_t* windowClass, const std::string& text) {
    for (HWND child = FindWindowExW(parent, nullptr, windowClass, nullptr); child != nullptr;
         child = FindWindowExW(parent, child, windowClass, nullptr))
        if (Text(child) == text) return child;
    return nullptr;
}

RECT ClientRectIn(HWND parent, HWND child) {
    RECT place{};
    GetWindowRect(child, &place);
    MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&place), 2);
    return place;
}

RemoteCopy::RemoteCopy(HANDLE process, const void* data, size_t size)
    : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)) {
    if (address_ != nullptr && !WriteProcessMemory(process, address_, data, size, nullptr)) {
        VirtualFreeEx(process, address_, 0, MEM_RELEASE);
        address_ = nullptr;
    }
}

RemoteCopy::~RemoteCopy() {
    if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
}
