#include "ZeftProcess.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "GuiActions.h"
#include "Version.h"

namespace {

// The tests live in build/<tree>/tests, the program in build/<tree>.
std::wstring ProgramPath() {
    std::vector<wchar_t> own(MAX_PATH * 4);
    DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
    std::wstring path(own.data(), length);
    path.resize(path.find_last_of(L'\\'));
    path.resize(path.find_last_of(L'\\'));
    return path + L"\\ZEFT.exe";
}

struct Search {
    DWORD processId;
    std::function<bool(HWND)> wanted;
    HWND found = nullptr;
};

BOOL CALLBACK Visit(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && search->wanted(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindTopLevel(DWORD processId, std::function<bool(HWND)> wanted) {
    Search search{processId, std::move(wanted)};
    EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool IsDialog(HWND window) {
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    return std::wstring(name) == L"#32770";
}

// One argument of a command line as CommandLineToArgvW reads it back:
// quoted, backslashes doubled before a quote.
std::wstring Quoted(const std::wstring& argument) {
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                                        wide.data(), static_cast<int>(wide.size()))));
    return wide;
}

}  // namespace

ZeftProcess::ZeftProcess() : ZeftProcess(ProgramPath(), kPatienceMs) {}

ZeftProcess::ZeftProcess(const std::wstring& program, int windowTimeoutMs) {
    Start(Quoted(program), L"", windowTimeoutMs);
}

ZeftProcess::ZeftProcess(const std::vector<std::string>& arguments, const std::string& workingDirectory) {
    std::wstring command = Quoted(ProgramPath());
    for (const std::string& argument : arguments) command += L" " + Quoted(Wide(argument));
    Start(command, Wide(workingDirectory), kPatienceMs);
}

ZeftProcess::ZeftProcess(const std::wstring& program, const std::vector<std::string>& arguments, int windowTimeoutMs) {
    std::wstring command = Quoted(program);
    for (const std::string& argument : arguments) command += L" " + Quoted(Wide(argument));
    Start(command, L"", windowTimeoutMs);
}

void ZeftProcess::Start(const std::wstring& commandLine, const std::wstring& workingDirectory, int windowTimeoutMs) {
    std::wstring command = commandLine;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &process_))
        throw std::runtime_error("cannot start ZEFT.exe");
    WaitUntil([this] {
        window_ = FindTopLevel(process_.dwProcessId, [](HWND window) { return Text(window) == "ZEFT ver" ZEFT_VERSION; });
        return window_ != nullptr;
    }, windowTimeoutMs);
    if (window_ == nullptr) throw std::runtime_error("ZEFT.exe showed no window");
}

ZeftProcess::~ZeftProcess() {
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_.hProcess, 1);
        WaitForSingleObject(process_.hProcess, 10000);
    }
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

HWND ZeftProcess::Control(int left, int top) const {
    const int scaledLeft = MulDiv(left, layoutDpi_, 96), scaledTop = MulDiv(top, layoutDpi_, 96);
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT place = ClientRectIn(window_, child);
        if (std::abs(place.left - scaledLeft) <= 1 && std::abs(place.top - scaledTop) <= 1) return child;
    }
    return nullptr;
}

HWND ZeftProcess::FindDialog(const std::function<bool(const std::string&)>& wanted) const {
    return FindTopLevel(process_.dwProcessId, [&wanted](HWND window) { return IsDialog(window) && wanted(Text(window)); });
}

HWND ZeftProcess::WaitForDialog(const std::function<bool(const std::string&)>& wanted, int timeoutMs) const {
    HWND dialog = nullptr;
    WaitUntil([&] { return (dialog = FindDialog(wanted)) != nullptr; }, timeoutMs);
    return dialog;
}

HWND ZeftProcess::WaitForConfirmation(int timeoutMs) const {
    return WaitForDialog([](const std::string& caption) { return caption == "確認"; }, timeoutMs);
}

bool ZeftProcess::AnyDialogOpen() const {
    return FindDialog([](const std::string&) { return true; }) != nullptr;
}

long ZeftProcess::WaitForExit(int timeoutMs) const {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
}
