#include "Console.h"

#include <atomic>
#include <csignal>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace console {
namespace {

// Read from a signal handler or a console control thread.
std::atomic<void (*)(int)> interruptHandler{nullptr};

}  // namespace

#ifdef _WIN32

namespace {

HANDLE Handle(Stream stream) {
    return GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsConsole(HANDLE handle) {
    DWORD mode;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

BOOL WINAPI ConsoleControl(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    void (*handler)(int) = interruptHandler.exchange(nullptr);
    if (!handler) return FALSE;  // the second one ends the program
    handler(SIGINT);
    return TRUE;
}

}  // namespace

bool IsTerminal(Stream stream) {
    return IsConsole(Handle(stream));
}

bool IsTerminalInput() {
    return IsConsole(GetStdHandle(STD_INPUT_HANDLE));
}

void Write(Stream stream, const std::string& utf8) {
    HANDLE handle = Handle(stream);
    if (IsConsole(handle)) {
        std::wstring wide = Widen(utf8);
        DWORD written;
        WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    std::FILE* file = stream == Stream::Out ? stdout : stderr;
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

bool ReadLine(std::string& line) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    wchar_t buffer[256];
    DWORD read = 0;
    if (!ReadConsoleW(input, buffer, 255, &read, nullptr) || read == 0) return false;
    std::wstring wide(buffer, read);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    line.assign(wide.begin(), wide.end());  // answers are ASCII
    return true;
}

void OnInterrupt(void (*onInterrupt)(int)) {
    interruptHandler = onInterrupt;
    SetConsoleCtrlHandler(ConsoleControl, TRUE);
}

#else

namespace {

void SignalHandler(int signal) {
    if (void (*handler)(int) = interruptHandler.load()) handler(signal);
}

}  // namespace

bool IsTerminal(Stream stream) {
    return isatty(stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO) == 1;
}

bool IsTerminalInput() {
    return isatty(STDIN_FILENO) == 1;
}

void Write(Stream stream, const std::string& utf8) {
    std::FILE* file = stream == Stream::Out ? stdout : stderr;
    std::fwrite(utf8.data(), 1, utf8.size(), file);
    std::fflush(file);
}

bool ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        char c;
        ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n <= 0) return false;  // end of input, or Ctrl-C (EINTR: no SA_RESTART)
        if (c == '\n') return true;
        line += c;
    }
}

void OnInterrupt(void (*onInterrupt)(int)) {
    interruptHandler = onInterrupt;
    struct sigaction action = {};
    action.sa_handler = SignalHandler;
    action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    // What kill, a service manager and Slurm (scancel, a time limit) send.
    sigaction(SIGTERM, &action, nullptr);
}

#endif

}  // namespace console
